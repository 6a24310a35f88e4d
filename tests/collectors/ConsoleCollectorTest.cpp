/*
 * Tests TConsoleCollector, which runs a command line directly (no shell), captures standard output
 * and stores the tidied text as its value. Load builds an ini section and sets the time limit
 * before loading starts the worker, and each case waits for the first value. The cases cover
 * output conversion, the output cap, timeouts that kill the whole process group, pausing, closing
 * or reloading mid-run, and settings, cloning and registration. They also cover how
 * WaitForBackgroundValues treats sources that never run. TearDown requires that every worker has
 * ended and no program remains.
 */
#include <gtest/gtest.h>

#include "BackgroundTestSupport.h"
#include "collectors/BackgroundCollectors.h"
#include "collectors/ConsoleCollector.h"
#include "model/ClassRegistry.h"
#include "model/ClientState.h"
#include "platform/ConsoleProcess.h"
#include "support/IniFile.h"
#include "support/Language.h"
#include "support/Text.h"

namespace vantorel {
namespace {

using namespace bgtest;

// The time limit must be set before LoadFromIni, because loading starts the first run.
std::unique_ptr<TConsoleCollector> Load(const std::string& command, int interval = 60,
                                        int timeLimitMs = TConsoleCollector::kTimeLimitMs) {
    auto source = std::make_unique<TConsoleCollector>();
    source->TimeLimitMs = timeLimitMs;
    auto ini = TMemIniFile::FromText("[Source 0]\nType=TConsoleCollector\nCommand=" + command +
                                     "\nUpdateInterval=" + std::to_string(interval) + "\n");
    source->LoadFromIni(ini, "Source 0");
    return source;
}

class ConsoleCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadLanguage();
        SetClientPaused(false);
        ASSERT_FALSE(dir_.Path().empty());
    }
    // Unpauses in case a test left the client paused, so waiting workers can end.
    void TearDown() override {
        SetClientPaused(false);
        // Every worker a test started ends once its source is gone, and no program stays.
        EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
        EXPECT_EQ(RunningConsolePrograms(), 0);
    }
    TempDir dir_;
};

TEST_F(ConsoleCollectorTest, ValuesOfRealPrograms) {
    struct Case {
        std::string command;
        std::string expected;
    };
    const Case cases[] = {
        {"echo hello", "hello"},                         // the line break goes
        {"printf \"a\\tb \\r\\n\\n\"", "a\tb"},          // trailing blanks and controls go
        {"printf \"l1\\r\\nl2\\n\"", "l1\r\nl2"},        // inner line breaks stay
        {"printf \"%s|%s\" \"a b\" c", "a b|c"},         // quotes group, as on Windows
        {"echo $HOME | cat", "$HOME | cat"},             // never a shell
        {"sh -c \"echo piped | tr a-z A-Z\"", "PIPED"},  // unless the user asks for one
        {"sh -c \"echo only-errors >&2\"", ""},          // standard error is not captured
        {"printf \"\\351t\\351\"", "\xC3\xA9t\xC3\xA9"}, // not UTF-8: read as Windows-1252
        {"printf \"\\303\\251t\\303\\251\"", "\xC3\xA9t\xC3\xA9"}, // UTF-8 stays
        {"printf \"ab\\000cd\"", "ab"},                            // cut at the first NUL
        {"no-such-program-vantorel", "<Error Executing Command>"},
        {"", "<Error Executing Command>"},
        {"cat", "<Command Timed Out>"}, // waits for input forever
        {"yes", "<Command Timed Out>"}, // writes without end
    };
    for (const auto& c : cases) {
        // A 1 s limit makes the "cat" and "yes" cases time out quickly.
        auto source = Load(c.command, 60, 1000);
        ASSERT_TRUE(FirstValue(*source)) << c.command;
        EXPECT_EQ(source->GetValue(), c.expected) << c.command;
    }
}

TEST_F(ConsoleCollectorTest, ChattyProgramIsCutAtTheLimitAndNeverBlocks) {
    // 1 MB of output would fill the pipe many times over if it were not read as it arrives.
    auto source =
        Load("sh -c \"yes 0123456789 | head -c 1048576; echo done > " + dir_.Path() + "/end\"");
    // The "end" file proves the program ran on to completion after its output passed the cap,
    // which means the pipe kept being drained.
    ASSERT_TRUE(FirstValue(*source));
    std::string value = source->LatestValue();
    EXPECT_EQ(value.size(), TConsoleCollector::kMaxOutputBytes);
    EXPECT_EQ(value.substr(0, 22), "0123456789\n0123456789\n");
    EXPECT_EQ(ReadAll(dir_.Path() + "/end"), "done\n");
}

TEST_F(ConsoleCollectorTest, CutInsideAUtf8SequenceKeepsTheTextUtf8) {
    // 8191 ASCII bytes, then "é" straddles the limit.
    std::string script = dir_.Write("cut.sh", "head -c 8191 /dev/zero | tr '\\000' x\n"
                                              "printf '\\303\\251zz'\n");
    auto source = Load("sh " + script);
    ASSERT_TRUE(FirstValue(*source));
    std::string value = source->LatestValue();
    EXPECT_EQ(value.size(), 8191u);
    EXPECT_EQ(value.find_first_not_of('x'), std::string::npos);
}

TEST_F(ConsoleCollectorTest, TimedOutProgramIsKilledWithEverythingItStarted) {
    std::string pidFile = dir_.Path() + "/pid";
    // $$ is the shell's pid, used as the group id. Both sleeps, in the background and in the
    // foreground, belong to that group and must die on timeout.
    auto source = Load("sh -c \"echo $$ > " + pidFile + "; sleep 60 & sleep 60\"", 60, 500);
    ASSERT_TRUE(FirstValue(*source));
    EXPECT_EQ(source->GetValue(), "<Command Timed Out>");
    long group = std::atol(ReadAll(pidFile).c_str());
    ASSERT_GT(group, 1);
    EXPECT_TRUE(WaitUntil([&] { return LivingInGroup(group) == 0; }));
}

// A source that is never loaded starts no worker. A loaded one shows the placeholder until its 5 s
// sleep ends.
TEST_F(ConsoleCollectorTest, NothingRunsBeforeLoadAndTheFirstValueIsThePlaceholder) {
    TConsoleCollector idle;
    EXPECT_EQ(idle.GetValue(), "[Not Yet Executed]");
    EXPECT_FALSE(idle.ExecuterStarted());
    EXPECT_EQ(TBackgroundExecuter::LiveWorkers(), 0);

    auto slow = Load("sleep 5");
    EXPECT_EQ(slow->GetValue(), "[Not Yet Executed]");
    EXPECT_FALSE(slow->HasStoredValue());
}

TEST_F(ConsoleCollectorTest, IntervalZeroRunsAgainAtOnceAndPauseHoldsNewRuns) {
    std::string counter = dir_.Path() + "/count";
    const std::string command = "sh -c \"echo x >> " + counter + "; wc -l < " + counter + "\"";
    // Each run appends "x\n", two bytes, so half the file size is the number of runs.
    auto lines = [&] { return ReadAll(counter).size() / 2; };

    SetClientPaused(true);
    auto source = Load(command, 0);
    // The first run comes even while paused; later ones wait for the client to resume.
    ASSERT_TRUE(FirstValue(*source));
    EXPECT_EQ(source->GetValue(), "1");
    // After 400 ms there is still one run, so Interval=0 does not repeat while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(lines(), 1u);

    SetClientPaused(false);
    // Once unpaused, Interval=0 runs again at once until the count reaches 3.
    EXPECT_TRUE(WaitUntil([&] { return std::atoi(source->GetValue().c_str()) >= 3; }));
}

TEST_F(ConsoleCollectorTest, CloseDuringARunWaitsForNothingAndLeavesNothing) {
    std::string pidFile = dir_.Path() + "/pid";
    // exec makes sleep take over the shell's pid, so the pid file names the running program's
    // group.
    auto source = Load("sh -c \"echo $$ > " + pidFile + "; exec sleep 60\"");
    ASSERT_TRUE(WaitUntil([&] { return !ReadAll(pidFile).empty(); }));
    long group = std::atol(ReadAll(pidFile).c_str());
    source.reset(); // returns at once; the worker finds the stop request within 100 ms
    EXPECT_TRUE(TBackgroundExecuter::WaitForWorkersToEnd(10000));
    EXPECT_EQ(LivingInGroup(group), 0);
}

TEST_F(ConsoleCollectorTest, ReloadDuringARunStopsTheOldWorker) {
    std::string pidFile = dir_.Path() + "/pid";
    auto source = Load("sh -c \"echo $$ > " + pidFile + "; exec sleep 60\"");
    ASSERT_TRUE(WaitUntil([&] { return !ReadAll(pidFile).empty(); }));
    long group = std::atol(ReadAll(pidFile).c_str());
    auto ini = TMemIniFile::FromText("[S]\nCommand=echo again\n");
    // The reload replaces the command mid-run. The new value comes from it, and the old group must
    // be killed.
    source->LoadFromIni(ini, "S");
    ASSERT_TRUE(FirstValue(*source));
    EXPECT_EQ(source->GetValue(), "again");
    EXPECT_TRUE(WaitUntil([&] { return LivingInGroup(group) == 0; }));
    source.reset();
}

TEST_F(ConsoleCollectorTest, SettingsCloneAndDescription) {
    auto source = Load("echo 42", 7);
    ASSERT_TRUE(FirstValue(*source));
    // The clone copies the command, the interval and the current value but starts no worker.
    auto copy = source->Clone();
    auto* console = dynamic_cast<TConsoleCollector*>(copy.get());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->Command, "echo 42");
    EXPECT_EQ(console->UpdateInterval, 7);
    EXPECT_EQ(console->GetValue(), "42");
    EXPECT_FALSE(console->ExecuterStarted());

    TMemIniFile out;
    source->SaveToIni(out, "Source 3");
    EXPECT_EQ(out.ReadString("Source 3", "Type", ""), "TConsoleCollector");
    EXPECT_EQ(out.ReadString("Source 3", "Command", ""), "echo 42");
    EXPECT_EQ(out.ReadInteger("Source 3", "UpdateInterval", 0), 7);
    EXPECT_NE(source->GetXmlDescription().find("<CONSOLE INTERVAL=\"7\">echo 42</CONSOLE>"),
              std::string::npos);
    EXPECT_EQ(source->DefaultText(), "Command Output: %v");

    // The default command's first word is reported when that program cannot be found; a working
    // command reports an empty problem.
    TConsoleCollector defaults;
    EXPECT_EQ(defaults.Command, "NetStat -e");
    EXPECT_EQ(defaults.UpdateInterval, 2);
    EXPECT_EQ(defaults.BackgroundProblem(), "program not found: NetStat");
    EXPECT_EQ(console->BackgroundProblem(), "");
}

TEST_F(ConsoleCollectorTest, RegisteredUnderItsClassName) {
    ClassRegistry registry;
    RegisterBackgroundCollectors(registry);
    // The lower-case class name still finds the class.
    auto source = registry.CreateSource("tconsolecollector");
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->ClassName(), "TConsoleCollector");
}

TEST_F(ConsoleCollectorTest, WaitForBackgroundValuesSeesEverySource) {
    TMeterList meters;
    for (const char* command : {"echo a", "echo b"}) {
        auto meter = std::make_unique<TVanObject>();
        meter->Source = Load(command);
        meters.push_back(std::move(meter));
    }
    EXPECT_TRUE(WaitForBackgroundValues(meters, 10000));
    for (const auto& m : meters)
        EXPECT_TRUE(dynamic_cast<TBackgroundCollector&>(*m->Source).HasStoredValue());
    // A source that never runs is not waited for; one that is still running is, up to the limit.
    auto meter = std::make_unique<TVanObject>();
    meter->Source = std::make_unique<TConsoleCollector>();
    meters.push_back(std::move(meter));
    // The source that was never loaded is not waited for, so even a 0 ms limit succeeds.
    EXPECT_TRUE(WaitForBackgroundValues(meters, 0));
    auto slow = std::make_unique<TVanObject>();
    slow->Source = Load("sleep 30");
    meters.push_back(std::move(slow));
    // The 30 s sleep is still running, so the 50 ms limit runs out and the wait returns false.
    EXPECT_FALSE(WaitForBackgroundValues(meters, 50));
}

} // namespace
} // namespace vantorel
