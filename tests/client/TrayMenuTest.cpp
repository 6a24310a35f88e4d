/*
 * Builds TTrayMenu over a real TClientWindow and TClientMessages and checks the menu it shows. The
 * menu reflects the install folder's Configs and lang files, the client's settings and the stored
 * user settings. Each test gets a fresh install folder through SetInstallFolderOverride, and its
 * settings go to a private per-run file. A test builds the tree with Menu(), clicks items by name
 * and reads the effects back from the client, the SettingsStore or the recorded service calls.
 * Prepare is called again to see how the tree is rebuilt after a change.
 */
#include "client/TrayMenu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "client/ClientMessages.h"
#include "support/InstallFolder.h"
#include "support/IniFile.h"
#include "support/Language.h"
#include "support/SettingsStore.h"

#include "StubHost.h"

using namespace vantorel;
namespace fs = std::filesystem;
using Kind = TMenuItem::Kind;

namespace {

// Evaluated during static initialisation, so the settings path points at the private file before
// any test touches SettingsStore.
const bool kPrivateSettings = vantorel::testing::UsePrivateSettings();

// The install folders of this run, removed at exit.
const std::string kRoot = "/tmp/vantorel-traymenu-test-" + std::to_string(getpid());
// The bool only forces the exit handler to be registered at static initialisation; kRoot is
// defined above it in this file, so it is already built when the lambda captures it.
const bool kRootRemoved = [] {
    std::atexit([] { fs::remove_all(kRoot); });
    return true;
}();

// Creates any missing parent folders, then writes the text; the default is a single section
// header, enough for a file to be listed as a config.
void Touch(const fs::path& path, const std::string& text = "[Project]\n") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The captions of an item's children, separators as "-", marked items with a leading "*".
std::vector<std::string> Captions(const TMenuItem& menu) {
    // A disabled item gets " (off)" appended, so the expected lists also show which entries are
    // greyed.
    std::vector<std::string> out;
    for (const auto& item : menu.Items())
        out.push_back((item->Checked ? "*" : "") + item->Caption + (item->Enabled ? "" : " (off)"));
    return out;
}

using Strings = std::vector<std::string>;

// A window that only remembers; the menu's effects are read from the client and the store.
using QuietHost = vantorel::testing::StubHost;

class TrayMenuTest : public ::testing::Test {
protected:
    // The folder is named after the running test and wiped first, so files from another test or an
    // earlier run never appear in its lists. Configs starts empty. Unloading the language and
    // clearing the stored choice make every test start with the built-in English captions.
    void SetUp() override {
        dir_ = kRoot + "/install-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/Configs");
        SetInstallFolderOverride(dir_);
        UnloadLanguage();
        SettingsStore::User().WriteString("General", "Language", "");
    }
    // Drops the override so nothing after this test resolves paths into its folder.
    void TearDown() override { SetInstallFolderOverride(""); }

    // The config name is written to the client before the menu is built, so Prepare can mark it.
    // The services only record their calls, and RunOnStartup reports success.
    std::unique_ptr<TTrayMenu> Menu(const std::string& configFile) {
        client_.WriteConfigFileName(configFile);
        TrayServices services;
        services.OpenFolder = [this](const std::string& folder) { opened_.push_back(folder); };
        services.RunOnStartup = [this](bool on) {
            startup_.push_back(on);
            return true;
        };
        auto menu = std::make_unique<TTrayMenu>(client_, messages_, services);
        menu->Prepare();
        return menu;
    }
    // The "Select Config File" submenu, found by its item name.
    TMenuItem& Configs(TTrayMenu& menu) { return *menu.Root().Find("pmSelectConfig"); }

    std::string dir_;
    QuietHost host_;
    // Members are initialised in declaration order: host_ must exist before client_ takes its
    // address, and client_ before messages_ takes it.
    TClientWindow client_{&host_, "TrayTest"};
    TClientMessages messages_{client_, &host_};
    std::vector<std::string> opened_;
    std::vector<bool> startup_;
};

TEST_F(TrayMenuTest, TopLevelTreeHasItsCaptionsSeparatorsAndHiddenItem) {
    auto menu = Menu("");
    EXPECT_EQ(Captions(menu->Root()),
              (Strings{"Create Language", "Select Config File", "Reload Config", "Edit Config File...", "-",
                       "&Position", "&Pause", "-", "&Instance Manager...", "Run on Startup",
                       "Client Info", "-", "&Language", "Check for Updates", "&About", "-", "E&xit"}));
    // "Create Language" is in the tree but hidden.
    EXPECT_FALSE(menu->Root()[0].Visible);
    TMenuItem& position = *menu->Root().Find("pmPosition");
    // A fresh instance: mode 2 and "Use Designed Position" marked.
    EXPECT_EQ(Captions(position),
              (Strings{"&Always On Top", "Al&ways On Top (abs)", "Pin To &Desktop",
                       "Pin To D&esktop (compat. mode)", "*&Normal Window Behavior", "Doc&k Vantorel", "-",
                       "&Locked Position", "&Click Through", "*Use Designed Position",
                       "Snap to screen edges", "Snap to other clients",
                       "Hide when another App is Fullscreen"}));
    EXPECT_EQ(Captions(*menu->Root().Find("pmDock")),
              (Strings{"Auto Hide", "-", "Top", "Left", "Bottom", "Right"}));
    // The instance name given to client_ is appended to its caption; the config name is empty
    // because Menu("") chose none.
    EXPECT_EQ(Captions(*menu->Root().Find("pmClientInfo")),
              (Strings{"Instance Name: TrayTest", "Config Name: "}));
}

TEST_F(TrayMenuTest, ModeItemsGoThroughTheModeMessageAndMoveTheRadioMark) {
    auto menu = Menu("");
    struct Case {
        const char* item;
        int mode;
    };
    // The cases map items to modes (pmOnTop 0, pmPin 1, pmOnTopAbs 3, pmBottom 6, pmLeft 7,
    // pmRight 8). They alternate between dock edges and plain modes, so the mark must leave pmDock
    // and come back.
    for (const Case& c : {Case{"pmOnTop", 0}, Case{"pmPin", 1}, Case{"pmLeft", 7}, Case{"pmBottom", 6},
                          Case{"pmOnTopAbs", 3}, Case{"pmRight", 8}}) {
        SCOPED_TRACE(c.item);
        menu->Root().Find(c.item)->Click();
        EXPECT_EQ(client_.Settings.WindowStatus, c.mode);
        // The mode is also saved under the client's own settings key; -1 would mean nothing was
        // written.
        EXPECT_EQ(SettingsStore::User().ReadInteger(client_.SettingsKey(), "WindowStatus", -1), c.mode);
        // Exactly one of the six radio items may be marked; every dock edge counts as pmDock.
        int marked = 0;
        for (const char* name : {"pmOnTop", "pmOnTopAbs", "pmPin", "pmPinCompat", "pmNormal", "pmDock"})
            marked += menu->Root().Find(name)->Checked;
        EXPECT_EQ(marked, 1);
        EXPECT_EQ(menu->Root().Find("pmDock")->Checked, c.mode >= 5);
        EXPECT_TRUE(menu->Root().Find(c.item)->Checked);
    }
}

TEST_F(TrayMenuTest, CheckItemsToggleTheirMarkAndSave) {
    auto menu = Menu("");
    menu->Root().Find("pmLocked")->Click();
    EXPECT_TRUE(client_.Settings.Locked);
    EXPECT_TRUE(SettingsStore::User().ReadBool(client_.SettingsKey(), "Locked", false));
    // Use Designed Position starts marked on a fresh instance, so one click clears both the
    // setting and the mark.
    menu->Root().Find("pmDesigned")->Click();
    EXPECT_FALSE(client_.Settings.UseDesignedPosition);
    EXPECT_FALSE(menu->Root().Find("pmDesigned")->Checked);
    // Pause toggles on each click, setting PauseMark and Paused together.
    menu->Root().Find("pmPause")->Click();
    EXPECT_TRUE(client_.PauseMark);
    EXPECT_TRUE(client_.Paused());
    menu->Root().Find("pmPause")->Click();
    EXPECT_FALSE(client_.Paused());
    // The startup service is called once, with true, and the client's setting is then on.
    menu->Root().Find("pmRunOnStartup")->Click();
    EXPECT_EQ(startup_, std::vector<bool>{true});
    EXPECT_TRUE(client_.Settings.ClientRunOnStartup);
    // A hidden item does nothing when clicked.
    menu->Root().Find("pmCreateLanguage")->Click();
}

// The top level lists folders and then files, each group after a separator. Only the folder
// holding the chosen file and that file inside it are marked. The top-level Clock.ini, with the
// same name, stays unmarked. Subfolders have no Sort Configs item.
TEST_F(TrayMenuTest, ConfigInAFolderMarksTheFolderAndTheFileOnly) {
    Touch(dir_ + "/Configs/Clock.ini");
    Touch(dir_ + "/Configs/Games/Clock.ini");
    Touch(dir_ + "/Configs/Games/Other.ini");
    // Config names are relative to Configs and use backslashes between folders.
    auto menu = Menu("Games\\Clock.ini");
    TMenuItem& configs = Configs(*menu);
    EXPECT_EQ(Captions(configs), (Strings{"Open Folder", "Sort Configs", "-", "*Games", "-", "Clock.ini"}));
    EXPECT_EQ(Captions(*configs.Child("Games")), (Strings{"Open Folder", "-", "*Clock.ini", "Other.ini"}));
}

TEST_F(TrayMenuTest, ChoosingAConfigDeepInFoldersWritesItsPathAndReloads) {
    Touch(dir_ + "/Configs/Desk/Left/Weather.ini");
    Touch(dir_ + "/Configs/Top.ini");
    auto menu = Menu("Top.ini");
    TMenuItem& left = *Configs(*menu).Child("Desk")->Child("Left");
    left.Child("Weather.ini")->Click();
    // Clicking a file nested two folders down writes its backslash path to the client and to the
    // ConfigFile key.
    EXPECT_EQ(client_.ConfigFileName(), "Desk\\Left\\Weather.ini");
    EXPECT_EQ(SettingsStore::User().ReadString(client_.SettingsKey(), "ConfigFile", ""),
              "Desk\\Left\\Weather.ini");
    left.Child("Open Folder")->Click();
    ASSERT_EQ(opened_.size(), 1u);
    // Open Folder hands over the folder's full path, with forward slashes and a trailing slash.
    EXPECT_EQ(opened_[0], dir_ + "/Configs/Desk/Left/");
    // The next opening marks the new choice down the tree.
    menu->Prepare();
    EXPECT_TRUE(Configs(*menu).Child("Desk")->Checked);
    EXPECT_TRUE(Configs(*menu).Child("Desk")->Child("Left")->Child("Weather.ini")->Checked);
    EXPECT_FALSE(Configs(*menu).Child("Top.ini")->Checked);
}

// With sorting on, files are grouped under the upper-cased first letter of their name, so
// "apple.ini" joins "Alpha.ini" under "A"; no files remain at the top level.
TEST_F(TrayMenuTest, SortedConfigsGoUnderTheirUpperCaseLetter) {
    for (const char* name : {"Alpha.ini", "apple.ini", "Beta.ini"}) Touch(dir_ + "/Configs/" + name);
    client_.Settings.SortedConfigs = true;
    auto menu = Menu("apple.ini");
    TMenuItem& configs = Configs(*menu);
    EXPECT_EQ(Captions(configs), (Strings{"Open Folder", "*Sort Configs", "-", "A", "B"}));
    EXPECT_EQ(Captions(*configs.Child("A")), (Strings{"Alpha.ini", "*apple.ini"}));
    configs.Child("B")->Child("Beta.ini")->Click();
    // The stored name is the plain file name; the letter group is not part of the path.
    EXPECT_EQ(client_.ConfigFileName(), "Beta.ini");
    // Unticking "Sort Configs" stores the flag; the next opening lists the files flat.
    configs.Child("Sort Configs")->Click();
    EXPECT_FALSE(client_.Settings.SortedConfigs);
    menu->Prepare();
    EXPECT_EQ(Captions(Configs(*menu)),
              (Strings{"Open Folder", "Sort Configs", "-", "Alpha.ini", "apple.ini", "*Beta.ini"}));
}

// An empty folder gets its own disabled "No config files found" item, and so does the top level
// when it holds no files.
TEST_F(TrayMenuTest, EmptyFoldersAndNoConfigsShowTheDisabledItem) {
    fs::create_directories(dir_ + "/Configs/Empty");
    auto menu = Menu("");
    TMenuItem& configs = Configs(*menu);
    EXPECT_EQ(Captions(configs),
              (Strings{"Open Folder", "Sort Configs", "-", "Empty", "-", "No config files found (off)"}));
    EXPECT_EQ(Captions(*configs.Child("Empty")), (Strings{"Open Folder", "-", "No config files found (off)"}));
    // No Configs folder at all.
    fs::remove_all(dir_ + "/Configs");
    menu->Prepare();
    // Without a Configs folder there are no folders, so the folder group and its separator vanish.
    EXPECT_EQ(Captions(Configs(*menu)), (Strings{"Open Folder", "Sort Configs", "-", "No config files found (off)"}));
}

TEST_F(TrayMenuTest, AmpersandsInFileNamesAreNoAccessKeys) {
    Touch(dir_ + "/Configs/R&D/Load & Save.ini");
    auto menu = Menu("");
    // In captions each "&" of a name is doubled so it shows literally, while the stored path keeps
    // the single "&".
    TMenuItem& file = *Configs(*menu).Child("R&&D")->Child("Load && Save.ini");
    file.Click();
    EXPECT_EQ(client_.ConfigFileName(), "R&D\\Load & Save.ini");
}

// Menu captions come from the [ClientForm] section as ClientForm.<item>.Caption, and shared texts
// come from [Misc].
TEST_F(TrayMenuTest, LanguageFileTranslatesTheMenuAtOnceAndIsStored) {
    Touch(dir_ + "/lang/Deutsch.lng",
          "[ClientForm]\nClientForm.pmExit.Caption=&Beenden\nClientForm.pmPosition.Caption=&Lage\n"
          "ClientForm.pmInstanceName.Caption=Instanzname:\nClientForm.pmReload.Caption=\n"
          "[Misc]\nOpenFolder=Ordner öffnen\nNoConfigFilesFound=Keine Dateien\n");
    Touch(dir_ + "/lang/Other.lng", "[ClientForm]\nClientForm.pmAbout.Caption=Info\n");
    auto menu = Menu("");
    TMenuItem& languages = *menu->Root().Find("pmLanguage");
    EXPECT_EQ(Captions(languages), (Strings{"Deutsch.lng", "Other.lng"}));
    languages.Child("Deutsch.lng")->Click();
    EXPECT_EQ(menu->Root().Find("pmExit")->Caption, "&Beenden");
    EXPECT_EQ(menu->Root().Find("pmPosition")->Caption, "&Lage");
    EXPECT_EQ(menu->Root().Find("pmReload")->Caption, "Reload Config");  // empty value: kept
    // The translated prefix is followed by a space and the instance name.
    EXPECT_EQ(menu->Root().Find("pmInstanceName")->Caption, "Instanzname: TrayTest");
    // The choice is stored by file name under General/Language.
    EXPECT_EQ(SettingsStore::User().ReadString("General", "Language", ""), "Deutsch.lng");
    menu->Prepare();
    // The [Misc] texts in the configs list show only once Prepare rebuilds it.
    EXPECT_EQ(Captions(Configs(*menu)), (Strings{"Ordner öffnen", "Sort Configs", "-", "Keine Dateien (off)"}));
    EXPECT_EQ(Captions(*menu->Root().Find("pmLanguage")), (Strings{"*Deutsch.lng", "Other.lng"}));
    // Another file without these keys keeps the texts it does not name.
    menu->Root().Find("pmLanguage")->Child("Other.lng")->Click();
    EXPECT_EQ(menu->Root().Find("pmExit")->Caption, "&Beenden");
    EXPECT_EQ(menu->Root().Find("pmAbout")->Caption, "Info");
    // Drops the loaded texts so the language does not carry over into later tests.
    UnloadLanguage();
}

TEST_F(TrayMenuTest, NoLanguageFilesGiveTheDisabledItem) {
    auto menu = Menu("");
    EXPECT_EQ(Captions(*menu->Root().Find("pmLanguage")), (Strings{"No Language Files Found (off)"}));
}

// A single "&" is dropped, "&&" becomes "&", a trailing "&" is dropped and an empty caption stays
// empty.
TEST(MenuItemTest, PlainCaptionDropsAccessKeyMarks) {
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"E&xit", "Exit"}, {"R&&D", "R&D"}, {"Trailing&", "Trailing"}, {"", ""}}) {
        TMenuItem item("", in, Kind::Command);
        EXPECT_EQ(item.PlainCaption(), out) << in;
    }
}

}  // namespace
