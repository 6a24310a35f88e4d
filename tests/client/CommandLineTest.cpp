/*
 * Checks CommandLine parsing of the client's arguments: switch lookup by case-insensitive prefix,
 * the instance, window and record names, the mode table, and the ordered InstanceMessage list for
 * a running instance. Arguments are given as string vectors, except where FromMain shows that
 * argv[0] is skipped. Expected messages are compared as whole vectors, so both content and order
 * count.
 */
#include "client/CommandLine.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

struct ValueCase {
    std::vector<std::string> args;
    const char* switchText;
    std::optional<std::string> value;
};

TEST(CommandLineTest, FirstArgumentBeginningWithTheSwitchGivesTheValue) {
    // The first argument starting with the switch wins, case ignored, and the rest of it is the
    // value: "hideall" gives "all" for "hide", and "I=Work" beats a later "i=Other". nullopt means
    // nothing matched, so "ahide" does not count.
    const ValueCase cases[] = {
        {{"HIDE"}, "hide", ""},
        {{"hideall"}, "hide", "all"},
        {{"i=Work"}, "i=", "Work"},
        {{"I=Work", "i=Other"}, "i=", "Work"},
        {{"x", "Mode=OnTop"}, "mode=", "OnTop"},
        {{"paused="}, "paused=", ""},
        {{"ahide", "show"}, "hide", std::nullopt},
        {{}, "reload", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switchText);
        EXPECT_EQ(CommandLine(c.args).Value(c.switchText), c.value);
    }
}

TEST(CommandLineTest, ProgramPathIsNotAnArgument) {
    // argv[0] looks like an instance switch but must be ignored; argc 2 counts it.
    char prog[] = "i=prog", arg[] = "reload";
    char* argv[] = {prog, arg, nullptr};
    CommandLine cl = CommandLine::FromMain(2, argv);
    EXPECT_FALSE(cl.Has("i="));
    EXPECT_TRUE(cl.Has("reload"));
}

struct NameCase {
    std::vector<std::string> args;
    const char* instance;
    const char* window;
    const char* record;
    bool reloads;
};

TEST(CommandLineTest, InstanceNames) {
    // Record names lowercase the instance's ASCII letters while the non-ASCII bytes stay as given.
    // The taskbar switch uses a fixed record whatever i= says, and an empty i= gives an empty
    // instance rather than Default.
    const NameCase cases[] = {
        {{}, "Default", "Default", "VantorelClient-default", false},
        {{"i=Work"}, "Work", "Work", "VantorelClient-work", false},
        {{"i=work"}, "work", "work", "VantorelClient-work", false},
        // c= alone: the record and "c=" use Default Taskbar, the window its own Default.
        {{"c=Clock.ini"}, "Default Taskbar", "Default", "VantorelClient-default taskbar", true},
        {{"c=Clock.ini", "i=Work"}, "Work", "Work", "VantorelClient-work", false},
        {{"taskbar"}, "Default", "Default", "VantorelTaskbar-Default Taskbar", false},
        {{"i=Work", "taskbar"}, "Work", "Work", "VantorelTaskbar-Default Taskbar", false},
        {{"i="}, "", "", "VantorelClient-", false},
        {{"i=\xC3\x84QU"}, "\xC3\x84QU", "\xC3\x84QU", "VantorelClient-\xC3\x84qu", false},
    };
    for (const auto& c : cases) {
        CommandLine cl(c.args);
        SCOPED_TRACE(c.record);
        EXPECT_EQ(cl.InstanceName(), c.instance);
        EXPECT_EQ(cl.WindowInstanceName(), c.window);
        EXPECT_EQ(cl.RecordName(), c.record);
        EXPECT_EQ(cl.ReloadsForConfig(), c.reloads);
    }
}

TEST(CommandLineTest, ModeValuesAreCaseSensitive) {
    // Only exact lowercase names map. "OnTop", a trailing space, an empty value and "4" give no
    // mode, and 4 is absent from the table.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"ontop", 0},   {"pinned", 1},   {"normalwindow", 2}, {"absontop", 3},
        {"docktop", 5}, {"dockleft", 6}, {"dockbottom", 7},   {"dockright", 8},
        {"OnTop", {}},  {"", {}},        {"ontop ", {}},      {"4", {}},
    };
    for (const auto& [value, number] : cases)
        EXPECT_EQ(CommandLine::WindowModeNumber(value), number) << value;
}

using M = InstanceMessage;

struct StartCase {
    std::vector<std::string> args;
    bool forwarder;
    std::vector<InstanceMessage> messages;
};

TEST(CommandLineTest, StartMessages) {
    // forwarder changes togglerunning from nothing to 40004, while close sends 40004 either way.
    // c= alone sends 40000, but not alongside i=Default. paused= treats only an exact "0" as 0, so
    // "no" and "00" give 1.
    const StartCase cases[] = {
        {{}, true, {}},
        {{"i=Work"}, true, {}},
        {{"togglerunning"}, false, {}},
        {{"togglerunning"}, true, {M{40004}}},
        {{"close"}, false, {M{40004}}},
        {{"c=Clock.ini"}, false, {M{40000}}},
        {{"c=Clock.ini", "i=Default"}, false, {}},
        {{"paused=no"}, true, {M{40001, 1}}},
        {{"paused=0"}, true, {M{40001, 0}}},
        {{"paused=00"}, true, {M{40001, 1}}},
        {{"HIDE"}, true, {M{40002, 0}}},
        {{"hideall"}, true, {M{40002, 0}}},
        {{"mode=dockleft"}, true, {M{40006, 6}}},
        {{"mode=dockbottom"}, true, {M{40006, 7}}},
        // A mode the table does not know sends the last wParam given, 0 when none was.
        {{"mode=OnTop"}, true, {M{40006, 0}}},
        {{"show", "mode=OnTop"}, true, {M{40002, 1}, M{40006, 1}}},
        {{"trayiconvisible=1", "mode="}, true, {M{40003, 1}, M{40006, 1}}},
        {{"mode=x", "hide", "paused=1", "show"},
         true,
         {M{40001, 1}, M{40002, 1}, M{40002, 0}, M{40006, 0}}},
        {{"togglepause", "mode=x", "locked=1"}, true, {M{40010}, M{40006, 0}, M{40005, 2000, 1}}},
        {{"locked=0", "togglelock"}, true, {M{40005, 2000, 0}, M{40013, 2000}}},
        {{"toggleclickthru", "clickthru=yes"}, true, {M{40005, 2001, 1}, M{40013, 2001}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CommandLine(cases[i].args).StartMessages(cases[i].forwarder), cases[i].messages);
    }
}

TEST(CommandLineTest, EverySwitchInTheFixedOrder) {
    // Given backwards, sent in the order of the protocol.
    const std::vector<std::string> args = {"toggleclickthru",
                                           "clickthru=1",
                                           "togglesnaptoclients",
                                           "snaptoclients=0",
                                           "togglesnaptoedge",
                                           "snaptoedge=1",
                                           "toggleusedesignpos",
                                           "usedesignpos=0",
                                           "togglelock",
                                           "locked=1",
                                           "mode=absontop",
                                           "togglevisible",
                                           "hide",
                                           "show",
                                           "toggletrayicon",
                                           "trayiconvisible=0",
                                           "togglepause",
                                           "paused=1",
                                           "reload",
                                           "edit",
                                           "close"};
    // Each value switch sends 40005 with its id and value, and each toggle sends 40013 with the
    // same id. The ids go out in the order 2000, 2002, 2003, 2004, 2001.
    const std::vector<InstanceMessage> expected = {
        M{40004},       M{40009},          M{40000},       M{40001, 1},
        M{40010},       M{40003, 0},       M{40012},       M{40002, 1},
        M{40002, 0},    M{40011},          M{40006, 3},    M{40005, 2000, 1},
        M{40013, 2000}, M{40005, 2002, 0}, M{40013, 2002}, M{40005, 2003, 1},
        M{40013, 2003}, M{40005, 2004, 0}, M{40013, 2004}, M{40005, 2001, 1},
        M{40013, 2001}};
    EXPECT_EQ(CommandLine(args).StartMessages(true), expected);
}

} // namespace
