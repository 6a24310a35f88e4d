/*
 * End-to-end checks of background sources, console commands and scripts, run through the built
 * program. --render must carry their first results or errors into the values printed by --values,
 * and --check must list each source and report missing programs or scripts without running
 * anything.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"

using namespace vantorel::testing;

namespace {

// The smallest project: one console source whose text output shows its value (%v) on a meter named
// Cmd.
std::string ConsoleConfig(const std::string& command) {
    return "[Project]\nWidth=40\nHeight=20\n"
           "[Source 0]\nType=TConsoleCollector\nCommand=" +
           command + "\n[Output 0]\nType=TTextOutput\nText=%v\n[Meter 0]\nName=Cmd\n";
}

} // namespace

TEST(BackgroundRender, FirstFrameWaitsForTheFirstValue) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/c.ini", ConsoleConfig("echo ready"));
    // The echoed text must appear as the meter's value in the printed values.
    RunResult r = RunVantorel({"--render", config, "--values"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"value\":\"ready\""), std::string::npos) << r.out;

    // Without a wait, or with a program slower than the wait, the placeholder shows.
    const std::string slow = dir.Write("Configs/s.ini", ConsoleConfig("sleep 5"));
    // sleep 5 outlasts a 100 ms wait, so the value is still the placeholder text.
    RunResult s = RunVantorel({"--render", slow, "--values", "--wait", "100"});
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_NE(s.out.find("\"value\":\"[Not Yet Executed]\""), std::string::npos) << s.out;

    // A wait that is not a number is a usage error, exit status 2.
    EXPECT_EQ(RunVantorel({"--render", config, "--wait", "x"}).status, 2);
}

TEST(BackgroundCheck, ListsCommandsAndMissingPrograms) {
    TempFolder dir;
    // The touch command would create this file, so its absence shows that the check ran nothing.
    const std::string marker = dir / "ran";
    const std::string config = dir.Write(
        "Configs/c.ini", "[Project]\nWidth=40\nHeight=20\n"
                         "[Source 0]\nType=TConsoleCollector\nCommand=touch " +
                             marker +
                             "\n[Output 0]\nType=TTextOutput\n"
                             "[Source 1]\nType=TConsoleCollector\nCommand=no-such-tool -x\n"
                             "[Output 1]\nType=TTextOutput\n");
    RunResult r = RunVantorel({"--check", config});
    // Status 1 because a problem is reported.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("background 0: TConsoleCollector command: touch " + marker),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("background 1: TConsoleCollector command: no-such-tool -x"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("problem: meter 1: program not found: no-such-tool"), std::string::npos)
        << r.out;
    // Only the missing tool is a problem; touch is found.
    EXPECT_EQ(r.out.find("problem: meter 0"), std::string::npos) << r.out;
    // Checking runs nothing.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(BackgroundRender, ScriptResultsAndErrorsReachTheFirstFrame) {
    TempFolder dir;
    // Sum converts its text parameters, so 40 and 2 give 42; Bad reads an undefined identifier and
    // raises an error.
    dir.Write("Scripts/s.js", "function Sum(a, b) { return Number(a) + Number(b); }\n"
                              "function Bad() { return nothing.here; }\n");
    const std::string config = dir.Write(
        "Configs/s.ini", "[Project]\nWidth=40\nHeight=20\n"
                         "[Source 0]\nType=TActiveScriptCollector\nScriptName=s.js\n"
                         "ScriptFunction=Sum\nParam0=40\nParam1=2\n[Output 0]\nType=TTextOutput\n"
                         "[Source 1]\nType=TActiveScriptCollector\nScriptName=s.js\n"
                         "ScriptFunction=Bad\n[Output 1]\nType=TTextOutput\n");
    // --dir points the program at the temporary folder, where Scripts/s.js lives.
    RunResult r = RunVantorel({"--render", config, "--dir", dir.Path().string(), "--values"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"index\":0,\"name\":\"Meter 0\",\"group\":\"Vantorel Config\","
                         "\"type\":\"TTextOutput\",\"value\":\"42\""),
              std::string::npos)
        << r.out;
    // The error keeps its CR LF line breaks, escaped in the output, and names the file, the
    // function, the line and the column.
    EXPECT_NE(r.out.find("\"value\":\"[Error] ReferenceError: identifier 'nothing' undefined\\r\\n"
                         "In s.js (Bad)\\r\\nLine 2, column 0\""),
              std::string::npos)
        << r.out;
}

TEST(BackgroundCheck, ListsScripts) {
    TempFolder dir;
    const std::string config =
        dir.Write("Configs/c.ini", "[Project]\nWidth=40\nHeight=20\n"
                                   "[Source 0]\nType=TActiveScriptCollector\nScriptName=gone.py\n"
                                   "ScriptFunction=Main\nParam0=a\n[Output 0]\nType=TTextOutput\n");
    // gone.py is never written, so the check fails with status 1 while still listing the script,
    // its Python language, its function and its parameter.
    RunResult r = RunVantorel({"--check", config});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("background 0: TActiveScriptCollector script: "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Scripts/gone.py (Python) function Main with a\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("problem: meter 0: script not found: "), std::string::npos) << r.out;
}
