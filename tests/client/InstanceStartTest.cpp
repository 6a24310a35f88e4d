/*
 * Tests InstanceStart::Run, which parses a command line and stores a config path in the settings.
 * It then either wins the instance record, returning a channel plus the messages the new instance
 * must run first, or forwards the commands to the running instance and returns its replies and
 * warnings. SetUp gives each test its own socket folder and a fresh settings file in a per-process
 * temp folder, removed in TearDown.
 */
#include "client/InstanceStart.h"

#include <gtest/gtest.h>

#include "InstanceTestSupport.h"
#include "support/SettingsStore.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

class InstanceStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestSocketFolder();
        dir_ = std::filesystem::temp_directory_path() /
               ("vantorel-start-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        settings_ = std::make_unique<SettingsStore>((dir_ / "settings.ini").string());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    InstanceStart::Outcome Start(std::vector<std::string> args, int limitMs = 10000) {
        return InstanceStart::Run(CommandLine(std::move(args)), *settings_, limitMs);
    }

    std::filesystem::path dir_;
    std::unique_ptr<SettingsStore> settings_;
};

// Without i= the record is Default Taskbar. The config goes to that section, not Instance Default,
// and the socket is default taskbar.sock, yet the window name is Default and a reload is queued.
TEST_F(InstanceStartTest, ConfigAloneStartsTheDefaultTaskbarRecord) {
    auto out = Start({"c=Clock.ini"});
    ASSERT_TRUE(out.RunInstance);
    ASSERT_TRUE(out.Channel);
    EXPECT_EQ(settings_->ReadString("Instance Default Taskbar", "ConfigFile", ""), "Clock.ini");
    EXPECT_EQ(settings_->ReadString("Instance Default", "ConfigFile", "none"), "none");
    EXPECT_EQ(std::filesystem::path(out.Channel->SocketPath()).filename(), "default taskbar.sock");
    EXPECT_EQ(out.WindowInstanceName, "Default");
    EXPECT_EQ(out.InitialMessages, std::vector<InstanceMessage>{{kMsgReload}});
    EXPECT_FALSE(out.StartHidden);
}

// close with no instance running exits 0 and does not take the record.
TEST_F(InstanceStartTest, CloseWithoutAnInstanceEndsAtOnce) {
    auto out = Start({"close", "i=Closing"});
    EXPECT_FALSE(out.RunInstance);
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_FALSE(out.Channel);
    // Nothing is left holding the record.
    EXPECT_TRUE(InstanceChannel::TryBecomeInstance("VantorelClient-closing"));
}

TEST_F(InstanceStartTest, HideStartsHidden) {
    auto out = Start({"i=Hidden", "HIDE", "paused=0"});
    ASSERT_TRUE(out.RunInstance);
    EXPECT_TRUE(out.StartHidden);
    EXPECT_EQ(out.WindowInstanceName, "Hidden");
    // HIDE is matched whatever its case, and both switches become initial messages, the pause
    // first.
    EXPECT_EQ(out.InitialMessages,
              (std::vector<InstanceMessage>{{kMsgSetPaused, 0}, {kMsgSetVisible, 0}}));
}

TEST_F(InstanceStartTest, LaterStartsForwardToTheRunningInstance) {
    InstanceProcess instance("VantorelClient-work", true);
    ASSERT_TRUE(instance.Won());

    // Same record whatever the case; no command switch sends nothing.
    auto plain = Start({"i=work"});
    // With no command switch, nothing is forwarded and the start exits 0.
    EXPECT_FALSE(plain.RunInstance);
    EXPECT_EQ(plain.ExitCode, 0);
    EXPECT_TRUE(plain.Replies.empty());

    auto commands = Start({"I=WORK", "mode=OnTop", "paused=no", "reload", "c=Other.ini"});
    EXPECT_FALSE(commands.RunInstance);
    EXPECT_TRUE(commands.Warnings.empty());
    // The three commands give three replies, while c= is written to the settings rather than sent.
    ASSERT_EQ(commands.Replies.size(), 3u);
    EXPECT_EQ(commands.Replies[1].Result, 0); // the pause mark before
    // The settings store matches section names without regard to case.
    EXPECT_EQ(settings_->ReadString("Instance Work", "ConfigFile", ""), "Other.ini");

    auto toggle = Start({"i=Work", "togglerunning"});
    EXPECT_FALSE(toggle.RunInstance);
    // togglerunning with an instance running sends it 40004, which ends the child's serve loop.
    EXPECT_EQ(instance.Stop(), "M 40000 0 0\n"
                               "M 40001 1 0\n"
                               "M 40006 1 0\n"
                               "M 40004 0 0\n");

    // With the instance gone, togglerunning starts one.
    auto again = Start({"i=Work", "togglerunning"});
    // Once the instance is gone, togglerunning starts one with no initial messages.
    EXPECT_TRUE(again.RunInstance);
    EXPECT_TRUE(again.InitialMessages.empty());
}

TEST_F(InstanceStartTest, HungInstanceDoesNotHoldTheForwarder) {
    InstanceProcess hung("VantorelClient-hung start", false);
    ASSERT_TRUE(hung.Won());
    // Both commands run into the 200 ms limit, yet the exit code stays 0; each failure becomes one
    // warning naming the instance and the message.
    auto out = Start({"i=Hung Start", "reload", "togglepause"}, 200);
    EXPECT_FALSE(out.RunInstance);
    EXPECT_EQ(out.ExitCode, 0);
    ASSERT_EQ(out.Warnings.size(), 2u);
    EXPECT_EQ(out.Warnings[0],
              "instance \"Hung Start\" did not take message 40000: no answer within 200 ms");
}

TEST_F(InstanceStartTest, ControlCharactersAreRefused) {
    // A control character in the instance name or config path ends the start with code 2 and no
    // channel, and the checks after the loop show no section or value was written.
    for (auto args : {std::vector<std::string>{"i=a\nb"}, {"c=x.ini\n[General]\nDirPath=/tmp"}}) {
        auto out = Start(args);
        EXPECT_FALSE(out.RunInstance);
        EXPECT_EQ(out.ExitCode, 2);
        EXPECT_FALSE(out.Channel);
    }
    EXPECT_FALSE(settings_->KeyExists("General"));
    EXPECT_TRUE(settings_->ValueNames("Instance Default Taskbar").empty());
}

} // namespace
