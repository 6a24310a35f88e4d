/*
 * Builds and keeps the tray menu as a TMenuItem tree rooted at pmTray. The fixed items are built
 * once at construction, and the config and language submenus are rebuilt from the disk on each
 * Prepare. Clicks either send numbered messages to the MessageHandler (40001 pause, 40005 position
 * options, 40006 window mode) or call the optional TrayServices callbacks. SyncMarks then copies
 * the client window's settings back onto the check and radio marks. Config items carry only their
 * caption, so a chosen config's path is rebuilt by walking parents up to pmSelectConfig.
 */
#include "client/TrayMenu.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Shell.h"
#include "support/IniFile.h"
#include "support/InstallFolder.h"
#include "support/Language.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

namespace vantorel {

namespace fs = std::filesystem;
using Kind = TMenuItem::Kind;

namespace {

// The window modes and the dock sides are separate radio groups, so the dock item can share the
// mark with the modes while its sides exclude only each other.
constexpr int kModeGroup = 1;
constexpr int kDockGroup = 2;

// Names from the file system are shown as they are: a "&" in them is no access key.
std::string Literal(const std::string& name) { return ReplaceAll(name, "&", "&&"); }

struct Listing {
    std::vector<std::string> Folders;
    std::vector<std::string> Files;
};

// Ties are broken by byte order, so names that differ only in case still get a fixed order:
// "A.ini" comes before "a.ini".
bool LessNoCase(const std::string& a, const std::string& b) {
    const int c = CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
}

// A stable order (the file system's own changes from one disk to the next): by name, without
// regard to case.
Listing List(const fs::path& folder, const std::string& extension) {
    Listing out;
    // Errors end the listing instead of throwing, so a missing folder gives empty lists.
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "." || name == "..") continue;
        std::error_code typeError;
        // The type check has its own error code: an entry whose type cannot be read falls through
        // to the extension test.
        if (it->is_directory(typeError)) {
            out.Folders.push_back(name);
        } else if (name.size() > extension.size() &&
                   SameText(name.substr(name.size() - extension.size()), extension)) {
            // Only names longer than the extension qualify, and the extension is matched without
            // regard to case, so "CPU.INI" is listed but ".ini" alone is not.
            out.Files.push_back(name);
        }
    }
    std::sort(out.Folders.begin(), out.Folders.end(), LessNoCase);
    std::sort(out.Files.begin(), out.Files.end(), LessNoCase);
    return out;
}

// The upper-case first character (a whole UTF-8 sequence when it is not ASCII).
std::string FirstLetter(const std::string& name) {
    if (name.empty()) return {};
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (c < 0x80) return std::string(1, char(std::toupper(c)));
    size_t n = 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
    return UpperCase(name.substr(0, n));
}

// The path is split at its first backslash: "Games\\cpu.ini" gives "Games" and "cpu.ini", and a
// path without one gives the whole path and an empty rest.
void SplitFirst(const std::string& path, std::string& first, std::string& rest) {
    const size_t slash = path.find('\\');
    first = path.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// The message numbers left and bottom the other way round from the window modes.
int ModeMessageNumber(int mode) { return mode == 6 ? 7 : mode == 7 ? 6 : mode; }

}  // namespace

TTrayMenu::TTrayMenu(TClientWindow& client, MessageHandler& messages, TrayServices services)
    : client_(client), messages_(messages), services_(std::move(services)) {
    // The root is built and filled at construction, so Find and ForEachItem work before the first
    // Prepare.
    root_.Name = "pmTray";
    root_.ItemKind = Kind::Submenu;
    Build();
}

std::string TTrayMenu::ConfigsFolder() const { return InstallFolder() + "Configs/"; }

void TTrayMenu::Build() {
    // Items are shown in the order they are added; the root's separators get their names at the
    // end of Build.
    TMenuItem& create = root_.Add("pmCreateLanguage", "Create Language", Kind::Command);
    create.Visible = false;
    create.OnClick = [this](TMenuItem&) {
        if (services_.CreateLanguage) services_.CreateLanguage();
    };
    root_.Add("pmSelectConfig", "Select Config File", Kind::Submenu);
    root_.Add("pmReload", "Reload Config", Kind::Command).OnClick = [this](TMenuItem&) {
        // The current config is loaded again under its own name.
        client_.HitMeterName.clear();
        client_.ReloadWith(client_.ConfigFileName());
    };
    root_.Add("pmEditConfig", "Edit Config File...", Kind::Command).OnClick = [this](TMenuItem&) {
        if (services_.EditConfig) services_.EditConfig();
    };
    root_.AddSeparator();
    BuildPosition(root_.Add("pmPosition", "&Position", Kind::Submenu));
    TMenuItem& pause = root_.Add("pmPause", "&Pause", Kind::Check);
    pause.AutoCheck = true;
    // AutoCheck has already flipped the mark, so item.Checked is the new state, sent as 1 or 0.
    pause.OnClick = [this](TMenuItem& item) { messages_.Message(40001, item.Checked ? 1 : 0, 0); };
    root_.AddSeparator();
    root_.Add("pmInstanceManager", "&Instance Manager...", Kind::Command).OnClick =
        [this](TMenuItem&) {
            if (services_.InstanceManager) services_.InstanceManager();
        };
    TMenuItem& startup = root_.Add("pmRunOnStartup", "Run on Startup", Kind::Check);
    startup.AutoCheck = true;
    // The service is told first, then the choice is kept in the window settings.
    startup.OnClick = [this](TMenuItem& item) {
        if (services_.RunOnStartup) services_.RunOnStartup(item.Checked);
        client_.Settings.ClientRunOnStartup = item.Checked;
    };
    TMenuItem& info = root_.Add("pmClientInfo", "Client Info", Kind::Submenu);
    // SyncMarks appends the current value to these captions.
    info.Add("pmInstanceName", "Instance Name:", Kind::Info);
    info.Add("pmConfigName", "Config Name:", Kind::Info);
    root_.AddSeparator();
    root_.Add("pmLanguage", "&Language", Kind::Submenu);
    root_.Add("pmCheckUpdates", "Check for Updates", Kind::Command).OnClick = [this](TMenuItem&) {
        if (services_.CheckForUpdates) services_.CheckForUpdates();
    };
    root_.Add("pmAbout", "&About", Kind::Command).OnClick = [this](TMenuItem&) {
        if (services_.About) services_.About();
    };
    root_.AddSeparator();
    root_.Add("pmExit", "E&xit", Kind::Command).OnClick = [this](TMenuItem&) {
        // Without an Exit service, the window is asked to close.
        if (services_.Exit) services_.Exit();
        else client_.RequestClose();
    };
    // Only the root's separators are numbered, as N1, N2 and so on in menu order; the Position
    // separators are named where they are added.
    for (size_t i = 0, n = 1; i < root_.Count(); ++i)
        if (root_[i].ItemKind == Kind::Separator) root_[i].Name = "N" + std::to_string(n++);
    // Marks start out matching the window's settings.
    SyncMarks();
}

void TTrayMenu::BuildPosition(TMenuItem& position) {
    struct ModeItem {
        const char* name;
        const char* caption;
        int mode;
    };
    // These mode numbers are the window's WindowStatus values; the dock sides below use 5 to 8.
    static const ModeItem kModes[] = {{"pmOnTop", "&Always On Top", 0},
                                      {"pmOnTopAbs", "Al&ways On Top (abs)", 3},
                                      {"pmPin", "Pin To &Desktop", 1},
                                      {"pmPinCompat", "Pin To D&esktop (compat. mode)", 4},
                                      {"pmNormal", "&Normal Window Behavior", 2}};
    for (const auto& m : kModes) {
        TMenuItem& item = position.Add(m.name, m.caption, Kind::Radio);
        item.RadioGroup = kModeGroup;
        const int mode = m.mode;
        item.OnClick = [this, mode](TMenuItem&) { SetMode(mode); };
    }
    // The dock item is a radio item in the mode group that also holds the Auto Hide item and the
    // side items.
    TMenuItem& dock = position.Add("pmDock", "Doc&k Vantorel", Kind::Radio);
    dock.RadioGroup = kModeGroup;
    TMenuItem& autoHide = dock.Add("pmAutoHide", "Auto Hide", Kind::Check);
    autoHide.AutoCheck = true;
    autoHide.OnClick = [this](TMenuItem& item) {
        client_.Settings.AutoHide = item.Checked;
        // When Auto Hide is switched on while a dock mode is active, that mode is applied again so
        // the window slides away.
        const int mode = client_.Settings.WindowStatus;
        // Switched on while docked: the dock is applied again so the window slides away.
        if (item.Checked && mode >= 5 && mode <= 8) SetMode(mode);
    };
    dock.AddSeparator().Name = "N11";
    static const ModeItem kDocks[] = {
        {"pmTop", "Top", 5}, {"pmLeft", "Left", 7}, {"pmBottom", "Bottom", 6}, {"pmRight", "Right", 8}};
    for (const auto& m : kDocks) {
        TMenuItem& item = dock.Add(m.name, m.caption, Kind::Radio);
        item.RadioGroup = kDockGroup;
        const int mode = m.mode;
        item.OnClick = [this, mode](TMenuItem&) { SetMode(mode); };
    }
    position.AddSeparator().Name = "N10";
    struct OptionItem {
        const char* name;
        const char* caption;
        int option;
    };
    // The option numbers are sent as wParam of message 40005, with 1 or 0 for on or off.
    static const OptionItem kOptions[] = {{"pmLocked", "&Locked Position", 2000},
                                          {"pmClickThrough", "&Click Through", 2001},
                                          {"pmDesigned", "Use Designed Position", 2002},
                                          {"pmSnapEdges", "Snap to screen edges", 2003},
                                          {"pmSnapClients", "Snap to other clients", 2004},
                                          {"pmHideFullScreen", "Hide when another App is Fullscreen", 2005}};
    for (const auto& o : kOptions) {
        TMenuItem& item = position.Add(o.name, o.caption, Kind::Check);
        item.AutoCheck = true;
        const int option = o.option;
        item.OnClick = [this, option](TMenuItem& clicked) { SetOption(option, clicked.Checked); };
    }
}

void TTrayMenu::SetMode(int mode) {
    // The left and bottom numbers are swapped on the way out, so Left (mode 7) is sent as 6. The
    // marks are then taken from the window's settings, not from the item clicked.
    messages_.Message(40006, ModeMessageNumber(mode), 0);
    SyncMarks();
}

void TTrayMenu::SetOption(int option, bool on) {
    messages_.Message(40005, option, on ? 1 : 0);
    // The window settings are saved after every option change.
    client_.SaveWindowSettings();
    SyncMarks();
}

void TTrayMenu::SyncMarks() {
    const WindowSettings& s = client_.Settings;
    static const std::pair<const char*, int> kModeNames[] = {
        {"pmOnTop", 0}, {"pmPin", 1}, {"pmNormal", 2}, {"pmOnTopAbs", 3}, {"pmPinCompat", 4},
        {"pmTop", 5},   {"pmBottom", 6}, {"pmLeft", 7}, {"pmRight", 8}};
    // Items are found by name anywhere in the tree; each mode item is marked only when
    // WindowStatus equals its number.
    for (const auto& [name, mode] : kModeNames)
        if (TMenuItem* item = root_.Find(name)) item->Checked = s.WindowStatus == mode;
    // The dock item is marked for any dock side, 5 to 8.
    if (TMenuItem* dock = root_.Find("pmDock")) dock->Checked = s.WindowStatus >= 5 && s.WindowStatus <= 8;
    const std::pair<const char*, bool> kChecks[] = {
        {"pmAutoHide", s.AutoHide},        {"pmLocked", s.Locked},
        {"pmClickThrough", s.ClickThrough}, {"pmDesigned", s.UseDesignedPosition},
        {"pmSnapEdges", s.SnapToEdge},     {"pmSnapClients", s.SnapToClients},
        {"pmHideFullScreen", s.HideApp},   {"pmRunOnStartup", s.ClientRunOnStartup},
        {"pmPause", client_.PauseMark}};
    for (const auto& [name, on] : kChecks)
        if (TMenuItem* item = root_.Find(name)) item->Checked = on;
    // The info items carry the value after their caption; the caption itself may be translated.
    auto setInfo = [this](const char* name, const std::string& value) {
        TMenuItem* item = root_.Find(name);
        if (!item) return;
        // The first call records the caption as it stands; later calls rebuild from that record,
        // so "Instance Name:" gains one value and never a second.
        std::string& base = infoBase_[name];
        if (base.empty()) base = item->Caption;
        item->Caption = base + " " + Literal(value);
    };
    setInfo("pmInstanceName", client_.InstanceName());
    setInfo("pmConfigName", client_.ConfigFileName());
}

void TTrayMenu::Prepare() {
    // The config and language submenus are rebuilt from the disk each time, so files added since
    // the last opening show up.
    SyncMarks();
    if (TMenuItem* configs = root_.Find("pmSelectConfig")) BuildConfigMenu(*configs);
    if (TMenuItem* languages = root_.Find("pmLanguage")) BuildLanguageMenu(*languages);
}

void TTrayMenu::AddOpenFolder(TMenuItem& menu) {
    // The item has no name, so the language file cannot reach it, and its text comes from the
    // message table. Inside this class the bare name Translate means the member, so message texts
    // call vantorel::Translate.
    menu.Add("", vantorel::Translate("Open Folder", "OpenFolder"), Kind::Command).OnClick =
        [this](TMenuItem& item) {
            // The folder is found from the item's parents: the top-level Open Folder gives the
            // Configs folder itself, and the one inside folder "A" gives Configs/A.
            if (services_.OpenFolder) services_.OpenFolder(ConfigsFolder() + NativePath(ConfigFolderOf(item)));
        };
}

void TTrayMenu::BuildConfigMenu(TMenuItem& menu) {
    menu.Clear();
    menu.ItemKind = Kind::Submenu;
    std::string first, rest;
    // The current config name is split so that the folder (or file) it starts with can be marked.
    SplitFirst(client_.ConfigFileName(), first, rest);
    AddOpenFolder(menu);
    TMenuItem& sorted = menu.Add("", vantorel::Translate("Sort Configs", "SortedConfigs"), Kind::Check);
    sorted.AutoCheck = true;
    sorted.Checked = client_.Settings.SortedConfigs;
    sorted.OnClick = [this](TMenuItem& item) {
        client_.Settings.SortedConfigs = item.Checked;
        client_.SaveWindowSettings();
    };
    menu.AddSeparator();
    const Listing listing = List(ConfigsFolder(), ".ini");
    for (const std::string& name : listing.Folders) {
        TMenuItem& folder = menu.Add("", Literal(name), Kind::Submenu);
        // Folder names are compared with the first segment of the current config name, with case
        // counted.
        folder.Checked = name == first;
        // Only a marked folder passes on the remainder of the path.
        BuildConfigSubmenu(folder, name + "\\", folder.Checked ? rest : std::string("\x01"));
    }
    if (!listing.Folders.empty()) menu.AddSeparator();
    if (listing.Files.empty()) {
        menu.Add("", vantorel::Translate("No config files found", "NoConfigFilesFound"), Kind::Command)
            .Enabled = false;
        return;
    }
    // When sorted, files are grouped under one submenu per first letter, created on first use and
    // found again by its Literal caption.
    const bool byLetter = client_.Settings.SortedConfigs;
    for (const std::string& name : listing.Files) {
        TMenuItem* parent = &menu;
        if (byLetter) {
            const std::string letter = FirstLetter(name);
            parent = menu.Child(Literal(letter));
            if (!parent) parent = &menu.Add("", Literal(letter), Kind::Submenu);
        }
        TMenuItem& item = parent->Add("", Literal(name), Kind::Command);
        // This flag lets ConfigFolderOf return an empty folder at once, so a letter submenu never
        // becomes part of a config path.
        item.TopLevelConfig = true;
        item.Checked = name == first;
        item.OnClick = [this](TMenuItem& clicked) { ConfigFileSelected(clicked); };
    }
}

// `rest` is "\x01" below an unmarked folder: nothing inside it is marked.
void TTrayMenu::BuildConfigSubmenu(TMenuItem& item, const std::string& folder, const std::string& rest) {
    item.ItemKind = Kind::Submenu;
    std::string first, below;
    // Below a marked folder, the next segment names the folder or file to mark at this level.
    SplitFirst(rest, first, below);
    AddOpenFolder(item);
    item.AddSeparator();
    const Listing listing = List(ConfigsFolder() + NativePath(folder), ".ini");
    for (const std::string& name : listing.Folders) {
        TMenuItem& sub = item.Add("", Literal(name), Kind::Submenu);
        // A subfolder is marked only when its parent is marked and its name is the next segment of
        // the current config name.
        sub.Checked = item.Checked && name == first;
        BuildConfigSubmenu(sub, folder + name + "\\", sub.Checked ? below : std::string("\x01"));
    }
    if (!listing.Folders.empty()) item.AddSeparator();
    if (listing.Files.empty()) {
        item.Add("", vantorel::Translate("No config files found", "NoConfigFilesFound"), Kind::Command)
            .Enabled = false;
        return;
    }
    for (const std::string& name : listing.Files) {
        TMenuItem& file = item.Add("", Literal(name), Kind::Command);
        // A file is marked only when it is the last segment. With the config "A\\B\\x.ini", A gets
        // "B\\x.ini", B gets "x.ini", and x.ini, with nothing below it, is marked.
        file.Checked = item.Checked && name == first && below.empty();
        file.OnClick = [this](TMenuItem& clicked) { ConfigFileSelected(clicked); };
    }
}

std::string TTrayMenu::ConfigFolderOf(const TMenuItem& item) {
    std::string path;
    if (item.TopLevelConfig) return path;
    // Letter items never take part: their config items stop the walk at once.
    for (const TMenuItem* p = item.Parent(); p && p->Name != "pmSelectConfig"; p = p->Parent())
        path = p->PlainCaption() + "\\" + path;
    return path;
}

std::string TTrayMenu::ConfigPathOf(const TMenuItem& item) {
    return ConfigFolderOf(item) + item.PlainCaption();
}

void TTrayMenu::ConfigFileSelected(TMenuItem& item) {
    const std::string name = ConfigPathOf(item);
    // The path is relative to the Configs folder, as ConfigFileName returns it.
    client_.ReloadWith(name);
    SyncMarks();
}

void TTrayMenu::BuildLanguageMenu(TMenuItem& menu) {
    menu.Clear();
    menu.ItemKind = Kind::Submenu;
    // The language stored in the user settings is matched against the file names exactly.
    const std::string current = SettingsStore::User().ReadString("General", "Language", "");
    const Listing listing = List(InstallFolder() + "lang/", ".lng");
    for (const std::string& name : listing.Files) {
        TMenuItem& item = menu.Add("", Literal(name), Kind::Command);
        item.Checked = name == current;
        item.OnClick = [this, name](TMenuItem&) {
            // The menu is translated only when the file loads, but the choice is stored and
            // reported either way.
            if (LoadLanguageFile(InstallFolder() + "lang/" + name)) {
                if (auto language = LoadedLanguage()) Translate(*language);
            }
            SettingsStore::User().WriteString("General", "Language", name);
            if (services_.LanguageChanged) services_.LanguageChanged();
        };
    }
    if (listing.Files.empty()) menu.Add("", "No Language Files Found", Kind::Command).Enabled = false;
}

void TTrayMenu::Translate(const TCustomIniFile& language) {
    const std::string form = kFormName;
    // Every named item in the tree is visited; a missing or empty entry keeps the current caption.
    std::function<void(TMenuItem&)> apply = [&](TMenuItem& item) {
        if (!item.Name.empty()) {
            const std::string caption =
                language.ReadString(form, form + "." + item.Name + ".Caption", "");
            if (!caption.empty()) {
                auto base = infoBase_.find(item.Name);
                // An info item's translation replaces its recorded caption rather than the shown
                // one, and the SyncMarks below appends the value again.
                if (base != infoBase_.end()) base->second = caption;
                else item.Caption = caption;
            }
        }
        for (const auto& child : item.Items()) apply(*child);
    };
    apply(root_);
    SyncMarks();
}

std::string TTrayMenu::BaseCaption(const TMenuItem& item) const {
    // For info items this gives the caption without the appended value; for all other items it
    // gives the caption as shown.
    auto base = infoBase_.find(item.Name);
    return base != infoBase_.end() ? base->second : item.Caption;
}

void TTrayMenu::ForEachItem(const std::function<void(const TMenuItem&)>& visit) const {
    // Each parent is visited before its children, starting with the root.
    std::function<void(const TMenuItem&)> walk = [&](const TMenuItem& item) {
        visit(item);
        for (const auto& child : item.Items()) walk(*child);
    };
    walk(root_);
}

}  // namespace vantorel
