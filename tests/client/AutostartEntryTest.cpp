/*
 * Checks how the autostart desktop entry is built: QuoteExecArgument must quote and escape one
 * Exec argument, and AutostartPath with SetRunOnStartup must place, write and remove a
 * per-instance file under XDG_CONFIG_HOME. The second test points that variable at a per-process
 * temporary folder and writes the entry. It reads the entry back and matches its Exec line against
 * the quoted path of the running program, then writes it again with an install-folder override so
 * the line also carries --dir. The environment and the override are reset at the end.
 */
#include "client/AutostartEntry.h"
#include "support/InstallFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

TEST(AutostartEntryTest, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
    struct Case {
        std::string in, out;
    };
    // Each pair is argument and expected text. A plain argument passes through and % is doubled
    // even unquoted. Spaces, a quote, a dollar or a backslash force double quotes, with the escape
    // backslash itself doubled, so one backslash becomes four. The empty argument becomes a pair
    // of quotes.
    for (const Case& c : std::vector<Case>{
             {"i=Work", "i=Work"},
             {"i=My Work", "\"i=My Work\""},
             {"/opt/my apps/vantorel", "\"/opt/my apps/vantorel\""},
             {"i=100%", "i=100%%"},
             {"i=a\"b", "\"i=a\\\\\"b\""},      // \" in the argument, its backslash doubled in the file
             {"i=$HOME", "\"i=\\\\$HOME\""},
             {"i=back\\slash", "\"i=back\\\\\\\\slash\""},
             {"", "\"\""}}) {
        EXPECT_EQ(QuoteExecArgument(c.in), c.out) << c.in;
    }
}

TEST(AutostartEntryTest, WorkGetsClientWorkWithItsInstanceSwitch) {
    const std::string dir = "/tmp/vantorel-autostart-test-" + std::to_string(getpid());
    // The entry path comes from this variable, so a folder named by the process id keeps the test
    // off the user's own autostart folder and apart from parallel runs.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(AutostartPath("Work"), dir + "/autostart/Client Work.desktop");
    ASSERT_TRUE(SetRunOnStartup(true, "Work"));
    std::ifstream in(dir + "/autostart/Client Work.desktop");
    std::stringstream text;
    text << in.rdbuf();
    // The Exec line must name the running binary, which /proc/self/exe resolves to on Linux.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(text.str().find("\nExec=" + QuoteExecArgument(program) + " i=Work\n"), std::string::npos)
        << text.str();
    // rfind from position 0 can only match at the start, so this checks the file opens with the
    // group header and the Type line.
    EXPECT_EQ(text.str().rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    ASSERT_TRUE(SetRunOnStartup(false, "Work"));
    EXPECT_FALSE(fs::exists(dir + "/autostart/Client Work.desktop"));
    // Removing what is not there is no failure; a slash cannot leave the folder.
    EXPECT_TRUE(SetRunOnStartup(false, "Work"));
    // Worked case: the dots of "../x" stay but its slash turns to '_', giving "Client
    // .._x.desktop".
    EXPECT_EQ(AutostartPath("../x"), dir + "/autostart/Client .._x.desktop");
    // Started with --dir: the same folder at login.
    SetInstallFolderOverride("/opt/my meters");
    ASSERT_TRUE(SetRunOnStartup(true, "Work"));
    std::ifstream again(dir + "/autostart/Client Work.desktop");
    std::stringstream withDir;
    withDir << again.rdbuf();
    // The override is cleared before the assertions, so a failed expectation cannot leave it set
    // for later tests.
    SetInstallFolderOverride("");
    EXPECT_NE(withDir.str().find("\nExec=" + QuoteExecArgument(program) +
                                 " --dir \"/opt/my meters/\" i=Work\n"),
              std::string::npos)
        << withDir.str();
    fs::remove_all(dir);
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
