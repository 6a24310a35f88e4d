/*
 * Tests TMouseInput, which runs a command line, opens a file, folder or address, or starts the
 * program behind a desktop shortcut, then feeds the value pipeline. The fixture writes a shell
 * script that records its working folder and then each argument, one a line, into "out". It also
 * installs a wait pump that counts its calls, so a test can tell whether the action waited for the
 * child. Mouse() reloads the whole bench with one controller holding one TMouseInput and returns
 * it. ChildProcess, the process starter underneath, is tested at the end.
 */
#include "inputs/MouseInput.h"

#include <csignal>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "inputs/InputEvents.h"
#include "inputs/ResolveShortcut.h"
#include "platform/ProcessWait.h"
#include "support/Text.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

// The folder a child inherits when the action sets no working folder of its own.
std::string CurrentFolder() {
    return std::filesystem::current_path().string();
}

// PATH with a folder of the test's in front, for the duration of the test.
struct PathGuard {
    // Puts the folder ahead of the rest of PATH, so a fake xdg-open or tool placed there is found
    // before any real one.
    explicit PathGuard(const std::string& folder) {
        const char* old = getenv("PATH");
        saved = old ? old : "";
        setenv("PATH", (folder + ":" + saved).c_str(), 1);
    }
    // An unset PATH comes back as an empty PATH, not as an unset one.
    ~PathGuard() { setenv("PATH", saved.c_str(), 1); }
    std::string saved;
};

struct MouseInputTest : ::testing::Test {
    MouseInputTest() {
        // Writes its folder and its arguments, one a line, to out.
        script = dir / "my script.sh";
        // The script writes to out.tmp and renames it, so WaitForFile never sees a half-written
        // "out"; the single quotes keep the space in the script's name and folder from splitting
        // it.
        WriteFile(script,
                  "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                      dir.Path + "/out.tmp' && mv '" + dir.Path + "/out.tmp' '" + dir.Path +
                      "/out'\n",
                  true);
        // Returning true tells the wait to keep going; tests that need it to stop early install
        // their own pump.
        SetInputWaitPump([this] {
            ++pumps;
            return true;
        });
    }
    // The keys are appended to the input's own section, so a caller can add or override keys such
    // as ActionAllowed; the cast holds because the only input loaded is of type TMouseInput.
    TMouseInput& Mouse(const std::string& keys, int action = 5001) {
        b.Load("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
               "Type=TMouseInput\nActionAllowed=1\nAction=" +
               std::to_string(action) + "\n" + keys);
        return static_cast<TMouseInput&>(*b.Controller().FindInput(action));
    }
    // What the script wrote: its folder, then its arguments.
    std::vector<std::string> Out() {
        // The file is removed after reading, so the next WaitForFile waits for fresh output and
        // not for the previous case's.
        std::string text = ReadFile(dir / "out");
        std::filesystem::remove(dir / "out");
        auto lines = Split(text, '\n');
        // The script ends every line with a newline, so splitting leaves one empty last item,
        // which is dropped.
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    InputBench b;
    TempDir dir;
    std::string script;
    int pumps = 0;
};

TEST_F(MouseInputTest, CommandLineWithTheValueStartsAProcess) {
    // The whole text is no file, so it runs as a command line; "%V" in any case.
    Mouse("MouseAction=touch " + dir.Path + "/made-%V\n");
    EXPECT_EQ(b.Controller().DispatchEvent(5001, 1, 2, ""), 0);
    EXPECT_TRUE(WaitForFile(dir / "made-42"));
    // The value was read exactly once, after the process was started.
    EXPECT_EQ(b.Output().Values, 1);
}

// Quoting rules by example: spaces separate arguments and runs of them count as one, quotes group
// "a b" into one argument, two backslashes before a quote become one backslash while the quote
// still opens a quoted part (a\\"b" gives a\b), "" gives an empty argument, and inside quotes a
// doubled quote stands for one quote character.
TEST_F(MouseInputTest, QuotedCommandLinesSplitIntoArguments) {
    struct Case {
        std::string action;
        std::vector<std::string> args;
    } cases[] = {
        {"\"" + script + "\" \"a b\" c %v", {"a b", "c", "42"}},
        {"\"" + script + "\" a\\\\\"b\" \"\"", {"a\\b", ""}},
        {"\"" + script + "\"   \"x \"\"y\"\" z\"", {"x \"y\" z"}},
    };
    for (const auto& c : cases) {
        Mouse("MouseAction=" + c.action + "\n");
        b.Controller().DispatchEvent(5001, 0, 0, "");
        ASSERT_TRUE(WaitForFile(dir / "out")) << c.action;
        auto want = c.args;
        want.insert(want.begin(), CurrentFolder()); // no working folder on this path
        EXPECT_EQ(Out(), want) << c.action;
    }
}

// The whole text names an existing file, so it is opened rather than split, and the action returns
// only after the program has finished.
TEST_F(MouseInputTest, ProgramOpenedThroughTheShellIsWaitedFor) {
    TMouseInput& in = Mouse("MouseAction=" + script + "\n");
    EXPECT_EQ(in.PerformAction(5001, 0, 0, ""), 0);
    // Waited for: the program is done when the action returns.
    EXPECT_TRUE(Exists(dir / "out"));
    EXPECT_GE(pumps, 1);
    EXPECT_EQ(Out(), (std::vector<std::string>{CurrentFolder()}));
}

TEST_F(MouseInputTest, DocumentsAndAddressesGoToTheDesktopOpener) {
    std::filesystem::create_directory(dir / "bin");
    WriteFile(dir / "bin/xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.Path + "/opened.tmp' && mv '" +
                  dir.Path + "/opened.tmp' '" + dir.Path + "/opened'\n",
              true);
    PathGuard path(dir / "bin");
    WriteFile(dir / "doc with space.txt", "hello");
    struct Case {
        std::string action, opened;
    } cases[] = {
        {dir / "doc with space.txt", dir / "doc with space.txt"},
        {dir.Path + "\\doc with space.txt", dir / "doc with space.txt"},
        {dir.Path, dir.Path}, // a folder
        {"https://example.com/a?b=%v", "https://example.com/a?b=42"},
        {"www.example.com", "http://www.example.com"},
    };
    for (const auto& c : cases) {
        Mouse("MouseAction=" + c.action + "\n");
        b.Controller().DispatchEvent(5001, 0, 0, "");
        // No WaitForFile here: the opener is waited for, so "opened" exists as soon as the event
        // returns.
        EXPECT_EQ(ReadFile(dir / "opened"), c.opened + "\n") << c.action;
        std::filesystem::remove(dir / "opened");
    }
}

// Launchers are matched by extension regardless of case; the Exec line's arguments and its Path
// key are both dropped, so the script sees no arguments and the test's own folder.
TEST_F(MouseInputTest, LauncherRunsItsProgramWithoutArguments) {
    WriteFile(dir / "app.desktop", "[Desktop Entry]\nType=Application\nName=App\nPath=/\n"
                                   "Exec=\"" +
                                       script + "\" --flag %f\n");
    std::filesystem::copy_file(dir / "app.desktop", dir / "Upper.DESKTOP");
    for (const char* name : {"app.desktop", "Upper.DESKTOP"}) {
        Mouse("MouseAction=" + dir / name + "\n");
        b.Controller().DispatchEvent(5001, 0, 0, "");
        // Waited for, without the launcher's arguments and folder.
        EXPECT_EQ(Out(), (std::vector<std::string>{CurrentFolder()})) << name;
    }

    // A program named without a folder is looked up in PATH.
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::copy_file(script, dir / "bin/my-tool");
    PathGuard path(dir / "bin");
    WriteFile(dir / "tool.desktop", "[Desktop Entry]\nExec=my-tool a\n");
    // An Exec program without a folder resolves to its location in PATH; a Link entry resolves to
    // its URL.
    EXPECT_EQ(ResolveShortcut(dir / "tool.desktop"), dir / "bin/my-tool");
    WriteFile(dir / "web.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.com/\n");
    EXPECT_EQ(ResolveShortcut(dir / "web.desktop"), "https://example.com/");
}

// Each shortcut fails in a different way: missing, no [Desktop Entry] group, no Exec, a target
// that does not exist, a program not in PATH, a Directory entry, binary content and a .lnk file.
TEST_F(MouseInputTest, ShortcutsThatCannotBeResolvedRaiseAndStartNothing) {
    WriteFile(dir / "noentry.desktop", "[Something]\nExec=/bin/true\n");
    WriteFile(dir / "noexec.desktop", "[Desktop Entry]\nName=x\n");
    WriteFile(dir / "gone.desktop", "[Desktop Entry]\nExec=" + dir.Path + "/gone a\n");
    WriteFile(dir / "notinpath.desktop", "[Desktop Entry]\nExec=no-such-tool-4711\n");
    WriteFile(dir / "folder.desktop", "[Desktop Entry]\nType=Directory\n");
    // The length is given explicitly so the leading NUL byte is kept in the file.
    WriteFile(dir / "binary.desktop", std::string("\0\xff\xfe[Desktop", 10));
    WriteFile(dir / "win.lnk", "L\0\0\0");
    for (const char* name : {"missing.desktop", "noentry.desktop", "noexec.desktop", "gone.desktop",
                             "notinpath.desktop", "folder.desktop", "binary.desktop", "win.lnk"}) {
        Mouse("MouseAction=" + dir / name + "\n");
        EXPECT_THROW(b.Controller().DispatchEvent(5001, 0, 0, ""), ShortcutError) << name;
        EXPECT_EQ(b.Output().Values, 0) << name; // stopped before the value was read
    }
    // No wait was ever entered, so no process was started for any of the failing shortcuts.
    EXPECT_EQ(pumps, 0);
}

// %FN takes the first item of the event's "|"-separated text, whether that is a file list or key
// text; empty text gives an empty argument.
TEST_F(MouseInputTest, DroppedFileAndKeyTextFillFn) {
    struct Case {
        int event;
        std::string text;
        std::string first;
    } cases[] = {
        {5020, dir / "b.txt|" + dir / "a.txt|", dir / "b.txt"},
        {5050, "[VK_SHIFT]|A", "[VK_SHIFT]"},
        {5001, "", ""},
    };
    for (const auto& c : cases) {
        Mouse("MouseAction=\"" + script + "\" \"%FN\"\n", c.event);
        b.Controller().DispatchEvent(c.event, 0, 0, c.text);
        ASSERT_TRUE(WaitForFile(dir / "out"));
        EXPECT_EQ(Out(), (std::vector<std::string>{CurrentFolder(), c.first})) << c.event;
    }
}

// With ActionAllowed=0 nothing runs and the value is not read either.
TEST_F(MouseInputTest, NothingToRun) {
    TMouseInput& off = Mouse("ActionAllowed=0\nMouseAction=touch " + dir.Path + "/x\n");
    EXPECT_EQ(off.PerformAction(5001, 0, 0, ""), 0);
    EXPECT_EQ(b.Output().Values, 0);
    // An empty action still runs the value pipeline.
    TMouseInput& empty = Mouse("");
    EXPECT_EQ(empty.PerformAction(5001, 0, 0, ""), 0);
    EXPECT_EQ(b.Output().Values, 1);
    // A command that cannot start is ignored.
    TMouseInput& bad = Mouse("MouseAction=no-such-program-4711 %v\n");
    EXPECT_EQ(bad.PerformAction(5001, 0, 0, ""), 0);
    // Never for drags or the wheel.
    for (int id : {5007, 5008, 5009, 5040, 5041})
        EXPECT_FALSE(ListsAction(bad.ActionsProvided(), id)) << id;
}

// With WorkOutDir=1 the child runs in WorkingDir when it is set, otherwise in the folder of the
// target.
TEST_F(MouseInputTest, WorkingFolder) {
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::copy_file(script, dir / "sub/run.sh");
    Mouse("MouseAction=" + script + "\nWorkOutDir=1\nWorkingDir=" + dir.Path + "/work\n");
    b.Controller().DispatchEvent(5001, 0, 0, "");
    EXPECT_EQ(Out(), (std::vector<std::string>{dir / "work"}));
    // From the target when WorkingDir is empty.
    Mouse("MouseAction=" + dir.Path + "\\sub\\run.sh\nWorkOutDir=1\n");
    b.Controller().DispatchEvent(5001, 0, 0, "");
    EXPECT_EQ(Out(), (std::vector<std::string>{dir / "sub"}));
    // A folder that cannot be entered raises, and nothing starts.
    Mouse("MouseAction=" + dir.Path + "/none/run.sh\nWorkOutDir=1\n");
    const int pumped = pumps;
    EXPECT_THROW(b.Controller().DispatchEvent(5001, 0, 0, ""), std::runtime_error);
    EXPECT_EQ(pumps, pumped);

    // A network share path gives no folder, the root gives itself, and an empty target gives the
    // current folder; text that is no file but carries arguments throws.
    EXPECT_EQ(TMouseInput::TargetFolder("\\\\server\\share\\x.exe"), "");
    EXPECT_EQ(TMouseInput::TargetFolder("/"), "/");
    EXPECT_EQ(TMouseInput::TargetFolder(""), CurrentFolder());
    EXPECT_THROW(TMouseInput::TargetFolder("notepad.exe 42"), std::runtime_error);
}

// A script that tells its process id and then runs for a long time.
std::string Sleeper(const TempDir& dir) {
    // exec replaces the shell, so the recorded id is that of the sleep that keeps running.
    WriteFile(dir / "sleeper.sh",
              "#!/bin/sh\necho $$ > '" + dir.Path + "/pid.tmp'; mv '" + dir.Path + "/pid.tmp' '" +
                  dir.Path + "/pid'\nexec sleep 30\n",
              true);
    return dir / "sleeper.sh";
}

void KillSleeper(const TempDir& dir) {
    ASSERT_TRUE(WaitForFile(dir / "pid"));
    // Killed so that the 30 second sleep does not outlive the test.
    kill(pid_t(std::stoi(ReadFile(dir / "pid"))), SIGKILL);
}

TEST_F(MouseInputTest, WaitEndsAtItsLimit) {
    // The limit ends the wait while the script is still sleeping; the action still returns 0 and
    // the pump ran at least once.
    SetInputWaitLimit(100);
    TMouseInput& in = Mouse("MouseAction=" + Sleeper(dir) + "\n");
    EXPECT_EQ(in.PerformAction(5001, 0, 0, ""), 0);
    EXPECT_GE(pumps, 1);
    KillSleeper(dir);
}

TEST_F(MouseInputTest, WaitEndsWhenTheClientIsEnding) {
    // A pump that returns false ends the wait after exactly one call.
    SetInputWaitPump([this] {
        ++pumps;
        return false;
    });
    TMouseInput& in = Mouse("MouseAction=" + Sleeper(dir) + "\n");
    EXPECT_EQ(in.PerformAction(5001, 0, 0, ""), 0);
    EXPECT_EQ(pumps, 1);
    KillSleeper(dir);
}

// The pump frees every meter, and with it this input, in the middle of the wait; the dispatch must
// still return 0 afterwards.
TEST_F(MouseInputTest, MetersFreedDuringTheWait) {
    Mouse("MouseAction=" + script + "\n");
    TInputController& controller = b.Controller();
    SetInputWaitPump([this] {
        ++pumps;
        b.meters.clear(); // a reload inside the wait
        return true;
    });
    EXPECT_EQ(controller.DispatchEvent(5001, 0, 0, ""), 0);
    EXPECT_TRUE(b.meters.empty());
    EXPECT_EQ(pumps, 1);
}

TEST_F(MouseInputTest, SettingsRoundTrip) {
    TMouseInput& in = Mouse("MouseAction=a b\nWorkOutDir=1\nWorkingDir=/w\nState=0\n");
    TMemIniFile out;
    in.SaveToIni(out, "S");
    // Both sides go through FromText and GetText, so only keys and values are compared and not the
    // formatting.
    EXPECT_EQ(out.GetText(), TMemIniFile::FromText("[S]\nType=TMouseInput\nActionAllowed=1\n"
                                                   "MouseAction=a b\nWorkOutDir=1\n"
                                                   "WorkingDir=/w\nState=0\n")
                                 .GetText());
    auto copy = in.Clone();
    auto& m = static_cast<TMouseInput&>(*copy);
    EXPECT_EQ(m.MouseAction, "a b");
    EXPECT_TRUE(m.ActionAllowed && m.WorkOutDir && !m.State);
    EXPECT_EQ(in.GetDisplayName(), "Meter Linkage");
}

// A missing program and a missing folder both fail to start and report an error; WaitFor on a
// process that never started returns true at once, and after a wait that ended, Started() is
// false.
TEST(ChildProcess, StartFailureAndWait) {
    ChildProcess p;
    std::string error;
    EXPECT_FALSE(p.Start({"/no/such/program"}, "", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(p.Start({"/bin/true"}, "/no/such/folder", &error));
    EXPECT_TRUE(p.WaitFor(0)); // nothing started
    ASSERT_TRUE(p.Start({"/bin/sh", "-c", "exit 3"}, "/"));
    EXPECT_TRUE(p.WaitFor(10000));
    EXPECT_FALSE(p.Started());
}

} // namespace
