/*
 * Tests writing a language template from the tray menu. WriteLanguageTemplate fills an in-memory
 * ini with each named component's caption under ClientForm and fixed strings under Misc, and
 * CreateLanguageFile adds that to a file on disk.
 */
#include "client/LanguageTemplate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "client/ClientMessages.h"
#include "client/TrayMenu.h"
#include "support/IniFile.h"

using namespace vantorel;

namespace {

// Separators ("-" captions such as N1) are left out, info items are written without their shown
// value, and the form caption only when it differs from the component name ClientForm.
TEST(LanguageTemplateTest, WritesNamedCaptionsButNoSeparatorsAndMessages) {
    TClientWindow client(nullptr, "Work");
    TClientMessages messages(client, nullptr);
    TTrayMenu menu(client, messages, {});
    TMemIniFile out;
    WriteLanguageTemplate(out, menu, "VantorelClient-Work");
    EXPECT_EQ(out.ReadString("ClientForm", "ClientForm.Caption", ""), "VantorelClient-Work");
    EXPECT_EQ(out.ReadString("ClientForm", "ClientForm.pmExit.Caption", ""), "E&xit");
    EXPECT_EQ(out.ReadString("ClientForm", "ClientForm.pmCreateLanguage.Caption", ""), "Create Language");
    EXPECT_EQ(out.ReadString("ClientForm", "ClientForm.pmAutoHide.Caption", ""), "Auto Hide");
    // The info items without the value they show.
    EXPECT_EQ(out.ReadString("ClientForm", "ClientForm.pmInstanceName.Caption", ""), "Instance Name:");
    for (const std::string& key : out.ReadSection("ClientForm"))
        EXPECT_NE(out.ReadString("ClientForm", key, ""), "-") << key;
    EXPECT_FALSE(out.ValueExists("ClientForm", "ClientForm.N1.Caption"));
    EXPECT_EQ(out.ReadString("Misc", "OpenFolder", ""), "Open Folder");
    // A caption equal to the component name is not written.
    TMemIniFile same;
    WriteLanguageTemplate(same, menu, "ClientForm");
    EXPECT_FALSE(same.ValueExists("ClientForm", "ClientForm.Caption"));
}

TEST(LanguageTemplateTest, ExtendsAnExistingFileAndKeepsItsTranslations) {
    const std::string path = "/tmp/vantorel-template-test-" + std::to_string(getpid()) + ".ini";
    {
        TMemIniFile old;
        old.SetText("[Misc]\nOpenFolder=Ordner öffnen\n[Other]\nKeep=1\n");
        ASSERT_TRUE(WriteFileAtomic(path, old.GetText()));
    }
    TClientWindow client(nullptr, "Work");
    TClientMessages messages(client, nullptr);
    TTrayMenu menu(client, messages, {});
    // The translated OpenFolder and the unrelated Other section survive, while missing keys such
    // as pmAbout are added.
    ASSERT_TRUE(CreateLanguageFile(path, menu, "VantorelClient-Work"));
    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString("Misc", "OpenFolder", ""), "Ordner öffnen");
    EXPECT_EQ(back.ReadString("Other", "Keep", ""), "1");
    EXPECT_EQ(back.ReadString("ClientForm", "ClientForm.pmAbout.Caption", ""), "&About");
    unlink(path.c_str());
    // A path whose folder does not exist makes CreateLanguageFile return false.
    EXPECT_FALSE(CreateLanguageFile("/nonexistent-folder/x/Custom.ini", menu, "x"));
}

}  // namespace
