// The Qt side of the tray (offscreen): the QMenu built from the model, the hint, icon files.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "AppTestSupport.h"
#include "desktop/DesktopWindow.h"
#include "desktop/TrayIcon.h"
#include "support/InstallFolder.h"
#include "support/Language.h"

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

// Returns the single QApplication for the process. It is made on the first call, or an instance
// that already exists is reused. argc and argv are static because QApplication keeps referring to
// them for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "tests_app";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return made;
        // The offscreen platform is chosen only for the moment of construction, so Qt can start
        // here without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* application = new QApplication(argc, argv);
        // Only this process is offscreen: the clients that later tests start need the display.
        unsetenv("QT_QPA_PLATFORM");
        return application;
    }();
    return *app;
}

class TrayMenuViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own settings file and one config, Games/Clock.ini, inside a fresh
        // temporary folder. The install folder points at that folder before any window is made,
        // and App() runs so that Qt exists before the tests create widgets.
        setenv("VANTOREL_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
        fs::create_directories(dir_ / "Configs/Games");
        dir_.Write("Configs/Games/Clock.ini", "[Project]\n");
        SetInstallFolderOverride(dir_.Path().string());
        App();
    }
    void TearDown() override { SetInstallFolderOverride(""); }
    vantorel::testing::TempFolder dir_;
};

// Flattens a menu into strings so a whole menu fits in one EXPECT_EQ. Separators become "-",
// checked items get a leading "*", disabled items end in " (off)" and items with a submenu end in
// " >". For example, a checked submenu "Games" reads "*Games >".
std::vector<std::string> Texts(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
        out.push_back(a->isSeparator() ? "-"
                                       : std::string(a->isChecked() ? "*" : "") + a->text().toStdString() +
                                             (a->isEnabled() ? "" : " (off)") + (a->menu() ? " >" : ""));
    return out;
}

// Matches the exact text, including any '&' mnemonic, and returns that action's submenu. It yields
// nullptr when no action matches or when the match has no submenu.
QMenu* Sub(QMenu* menu, const std::string& text) {
    for (QAction* a : menu->actions())
        if (a->text().toStdString() == text) return a->menu();
    return nullptr;
}

TEST_F(TrayMenuViewTest, MenuFollowsTheModelAndClicksReachIt) {
    DesktopWindow window("View");
    TrayIcon& tray = *window.Tray();
    // This stored name is why both "Games" and "Clock.ini" appear checked in the submenus below.
    // Every test here calls Prepare on the model before BuildMenu.
    window.Client().WriteConfigFileName("Games\\Clock.ini");
    tray.Model().Prepare();
    QMenu* menu = tray.BuildMenu();
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"Select Config File >", "Reload Config", "Edit Config File...",
                                                     "-", "&Position >", "&Pause", "-", "&Instance Manager...",
                                                     "Run on Startup", "Client Info >", "-", "&Language >",
                                                     "Check for Updates", "&About", "-", "E&xit"}));
    QMenu* configs = Sub(menu, "Select Config File");
    ASSERT_NE(configs, nullptr);
    EXPECT_EQ(Texts(configs), (std::vector<std::string>{"Open Folder", "Sort Configs", "-", "*Games >", "-",
                                                        "No config files found (off)"}));
    QMenu* games = Sub(configs, "Games");
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(Texts(games), (std::vector<std::string>{"Open Folder", "-", "*Clock.ini"}));
    EXPECT_EQ(Texts(Sub(menu, "&Language")), (std::vector<std::string>{"No Language Files Found (off)"}));
    // A click on the Qt action is a click on the model item.
    for (QAction* a : menu->actions())
        if (a->text() == "&Pause") a->trigger();
    EXPECT_TRUE(window.Client().PauseMark);
    // An action of a menu built before the last opening does nothing.
    QMenu* old = menu;
    QAction* oldPause = nullptr;
    for (QAction* a : old->actions())
        if (a->text() == "&Pause") oldPause = a;
    tray.Model().Prepare();
    tray.BuildMenu();
    oldPause->trigger();
    EXPECT_TRUE(window.Client().PauseMark);
    // Processes pending DeferredDelete events, so objects queued for deletion while menus were
    // built are released before the window goes out of scope.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The language the settings name is loaded as the client starts, after the icon was made: the
// menu is in it from the first opening.
TEST_F(TrayMenuViewTest, ShippedLanguageLoadedAfterTheIconTranslatesTheMenu) {
    DesktopWindow window("View");
    TrayIcon& tray = *window.Tray();
    // The language is loaded after the window and its tray exist, matching the order described
    // above. UnloadLanguage runs before the assertions, so a failing ASSERT cannot leave German
    // loaded for later tests.
    ASSERT_TRUE(LoadLanguageFile(std::string(VANTOREL_SOURCE_DIR) + "/data/lang/Deutsch.lng"));
    tray.Model().Prepare();
    const std::vector<std::string> texts = Texts(tray.BuildMenu());
    UnloadLanguage();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Konfiguration wählen >");
    EXPECT_EQ(texts.back(), "&Beenden");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TrayMenuViewTest, RadioItemsAreExclusiveGroupsOfTheirMenu) {
    DesktopWindow window("View");
    TrayIcon& tray = *window.Tray();
    tray.Model().Prepare();
    QMenu* position = Sub(tray.BuildMenu(), "&Position");
    ASSERT_NE(position, nullptr);
    // Gives the action group of the action whose text matches exactly, or nullptr when there is no
    // such action or it belongs to no group. The nullptr checks below show that "&Locked Position"
    // and "Auto Hide" sit outside every group.
    auto group = [](QMenu* menu, const char* text) -> QActionGroup* {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a->actionGroup();
        return nullptr;
    };
    // Drawn as radio items: the five modes and the dock item in one group, the edges in another.
    QActionGroup* modes = group(position, "&Always On Top");
    ASSERT_NE(modes, nullptr);
    EXPECT_TRUE(modes->isExclusive());
    for (const char* mode : {"Al&ways On Top (abs)", "Pin To &Desktop",
                             "Pin To D&esktop (compat. mode)", "&Normal Window Behavior",
                             "Doc&k Vantorel"})
        EXPECT_EQ(group(position, mode), modes) << mode;
    EXPECT_EQ(group(position, "&Locked Position"), nullptr);
    QMenu* dock = Sub(position, "Doc&k Vantorel");
    ASSERT_NE(dock, nullptr);
    QActionGroup* edges = group(dock, "Top");
    ASSERT_NE(edges, nullptr);
    // The edges form their own exclusive group, so choosing an edge does not uncheck the window
    // mode.
    EXPECT_NE(edges, modes);
    for (const char* edge : {"Left", "Bottom", "Right"})
        EXPECT_EQ(group(dock, edge), edges) << edge;
    EXPECT_EQ(group(dock, "Auto Hide"), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TrayMenuViewTest, HintAndIconFiles) {
    // TrayHint takes the instance name, the config name and whether the window is shown. For the
    // hidden case only the first 25 characters are compared, which is exactly "Vantorel Client
    // (hidden)\n".
    EXPECT_EQ(TrayHint("Work", "Games\\Clock.ini", true),
              "Vantorel Client\nInstance Name: 'Work'\nConfig Name: 'Games\\Clock.ini'");
    EXPECT_EQ(TrayHint("Work", "", false).substr(0, 25), "Vantorel Client (hidden)\n");
    fs::create_directories(dir_ / "icons");
    fs::copy_file(VANTOREL_TEST_DATA "/pictures/seeds/ico/mixed.ico", dir_ / "icons/green.ico");
    // A relative path with backslashes resolves against the install folder, and an absolute path
    // works as well. A missing file or an unreadable one yields a null icon instead of an error.
    EXPECT_FALSE(LoadTrayIconFile("icons\\green.ico").isNull());
    EXPECT_FALSE(LoadTrayIconFile(dir_ / "icons/green.ico").isNull());
    EXPECT_FALSE(LoadTrayIconFile("MAINICON").isNull());
    EXPECT_FALSE(LoadTrayIconFile("").isNull());
    EXPECT_TRUE(LoadTrayIconFile("icons\\missing.ico").isNull());
    dir_.Write("icons/broken.ico", "not an icon");
    EXPECT_TRUE(LoadTrayIconFile("icons\\broken.ico").isNull());
}

}  // namespace
