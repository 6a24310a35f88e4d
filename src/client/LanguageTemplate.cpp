/*
 * Writes a translator's starting file. The tray menu's captions go under the form section, keyed
 * by component name, and the shell's message keys go under Misc with their English defaults.
 * WriteLanguageTemplate fills any ini object, and CreateLanguageFile opens the file at a path in
 * memory, fills it and writes it back.
 */
#include "client/LanguageTemplate.h"

#include "client/TrayMenu.h"
#include "support/IniFile.h"

namespace vantorel {

namespace {

// The message keys of the client shell with their defaults (LanguageName and LanguageAuthor
// have none: the translator names the language and themselves there).
const std::pair<const char*, const char*> kMessages[] = {
    {"LanguageName", ""},
    {"LanguageAuthor", ""},
    {"InstanceName", "Instance Name"},
    {"ConfigName", "Config Name"},
    {"OpenFolder", "Open Folder"},
    {"SortedConfigs", "Sort Configs"},
    {"NoConfigFilesFound", "No config files found"},
    {"Checking", "Checking"},
    {"CheckingLatestVersion", "Checking latest version"},
    {"VersionError", "Could not obtain latest version number."},
    {"NewVersionAvailable", "A new version of Vantorel is available"},
    {"DownloadNewVersion", "Would you like to download it?"},
    {"YourVersion", "Your version"},
    {"IsUpToDate", "is up-to-date."},
    {"MBMStartError", "Error starting MBM.dll"},
    {"MBMLoadError", "Error loading Mbmlaunch.dll"},
    {"MBMReloadError", "Could not reload MBM"},
    {"PleaseRestartVantorel", "Please restart Vantorel."},
    {"ERROR", "[Error]"},
};

}  // namespace

void WriteLanguageTemplate(TCustomIniFile& out, const TTrayMenu& menu, const std::string& windowCaption) {
    const std::string form = TTrayMenu::kFormName;
    // Form captions are written on every run, so an existing file's form entries are replaced by
    // the current texts, unlike the Misc keys below.
    if (!windowCaption.empty() && windowCaption != form) out.WriteString(form, form + ".Caption", windowCaption);
    menu.ForEachItem([&](const TMenuItem& item) {
        // Unnamed items, such as the config, letter, folder and language entries built from the
        // disk, have no key to be found by, and neither do separators, so both are skipped.
        if (item.Name.empty() || item.ItemKind == TMenuItem::Kind::Separator) return;
        // BaseCaption gives an info item's caption without the value appended to it, so the
        // template holds "Instance Name:" and not the current instance name.
        const std::string caption = menu.BaseCaption(item);
        if (caption.empty() || caption == "-" || caption == item.Name) return;
        out.WriteString(form, form + "." + item.Name + ".Caption", caption);
    });
    // Misc keys are only added when missing, so translations already in an extended file survive.
    for (const auto& [key, text] : kMessages)
        if (!out.ValueExists("Misc", key)) out.WriteString("Misc", key, text);
}

bool CreateLanguageFile(const std::string& path, const TTrayMenu& menu, const std::string& windowCaption) {
    TMemIniFile file(path);
    WriteLanguageTemplate(file, menu, windowCaption);
    return file.UpdateFile();
}

}  // namespace vantorel
