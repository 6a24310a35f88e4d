/*
 * Tests TActiveDLLCollector, a source that loads the plug-in named by DLLName from the install
 * folder and calls its DLLFunction inside a helper process. It passes the ParamN values after
 * expanding %VAR% references. Each test first builds a PluginFolder so that names resolve to the
 * test plug-ins and time and memory limits are short. The tests cover parsing the parameter list,
 * the old and new calling forms, failure texts, XML and INI output, and sharing of a helper
 * between instances. They also check that helpers end correctly when VANTOREL_TEST_FAULT makes a
 * plug-in crash, hang, exit or leak.
 */
#include "plugins/ActiveDLLCollector.h"

#include <gtest/gtest.h>

#include "PluginTestSupport.h"
#include "support/IniFile.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

std::unique_ptr<TActiveDLLCollector> Load(const std::string& ini,
                                          const std::string& section = "Source 1") {
    // The collector is configured from in-memory INI text; section "Source 1" is used unless
    // another is given.
    auto c = std::make_unique<TActiveDLLCollector>();
    TMemIniFile file = TMemIniFile::FromText(ini);
    c->LoadFromIni(file, section);
    return c;
}

TEST(PluginParams, ParsesGetparamLists) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"Drive=letter of the drive|Unit|", {"Drive", "Unit"}},
        {"Drive|", {"Drive"}},
        {"", {}},
        {"no bar", {}},
        {" A = x=y | |", {"A", ""}},
        {"|||", {"", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TActiveDLLCollector::ParseParamList(c.list), c.names) << c.list;
}

TEST(PluginParams, ExpandsEnvironmentVariables) {
    setenv("VT_DIR", "/opt/x", 1);
    unsetenv("VT_NONE");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%VT_DIR%", "/opt/x"},
        {"a%VT_DIR%b%VT_DIR%", "a/opt/xb/opt/x"},
        {"%VT_NONE%", "%VT_NONE%"},
        {"%VT_NONE%VT_DIR%", "%VT_NONE/opt/x"},
        {"50%", "50%"},
        {"%%", "%%"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TActiveDLLCollector::ExpandEnvironment(c.in), c.out) << c.in;
}

TEST(ActiveDLLCollector, NewFormPassesInstanceIdAndExpandedParameters) {
    PluginFolder folder;
    setenv("VT_WHERE", "/srv/data", 1);
    auto c = Load("[Source 1]\nDLLName=probe.so\nDLLFunction=two\nParam0=x\nParam1=%VT_WHERE%\n");
    ASSERT_TRUE(c->Module.Loaded()) << c->Module.Problem();
    EXPECT_TRUE(c->NewCallingForm);
    // InstanceId's last digit gives the instance kind: 1 for sources here, 2 for outputs and 4 for
    // inputs in the other tests.
    EXPECT_EQ(c->InstanceId % 10, 1); // kind 1
    EXPECT_EQ(c->GetValue(), std::to_string(c->InstanceId) + ":x:/srv/data");
    // Expanded at every call.
    setenv("VT_WHERE", "/elsewhere", 1);
    // The same collector now returns the new value, so expansion is not fixed at load time.
    EXPECT_EQ(c->GetValue(), std::to_string(c->InstanceId) + ":x:/elsewhere");
    EXPECT_EQ(c->ParameterNames(), (std::vector<std::string>{"A", "B"}));
}

TEST(ActiveDLLCollector, OldFormPassesOnlyTheParameters) {
    PluginFolder folder;
    auto c = Load("[Source 1]\nDLLName=oldform.so\nDLLFunction=one\nParam0=p\n");
    EXPECT_FALSE(c->NewCallingForm);
    // Without the plug-in's startup export no id is assigned, and the old form passes only the
    // parameter values.
    EXPECT_EQ(c->InstanceId, 0); // no dllstartup
    EXPECT_EQ(c->GetValue(), "old:p");
}

TEST(ActiveDLLCollector, FirstMissingParameterKeyEndsTheReading) {
    PluginFolder folder;
    auto c = Load("[Source 1]\nDLLName=probe.so\nDLLFunction=three\nParam0=a\nParam2=c\n");
    // Reading stops at the missing Param1, so Param2's "c" is never read and the later slots stay
    // empty.
    EXPECT_EQ(c->Params, (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(c->GetValue(), "a,,");
}

TEST(ActiveDLLCollector, FailureTexts) {
    PluginFolder folder;
    struct Case {
        const char* ini;
        const char* value;
    } cases[] = {
        {"DLLName=missing.so\nDLLFunction=two\n", "Could not load DLL"},
        {"DLLName=../Configs\nDLLFunction=two\n", "Could not load DLL"},
        {"DLLName=probe.so\nDLLFunction=nosuch\n", "Error running function"},
        {"DLLName=probe.so\nDLLFunction=six\n", ""},  // more than five parameters
        {"DLLName=probe.so\nDLLFunction=none\n", ""}, // a null text is empty
        {"DLLName=noexports.so\nDLLFunction=two\n", "Error running function"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Load(std::string("[Source 1]\n") + c.ini)->GetValue(), c.value) << c.ini;
}

TEST(ActiveDLLCollector, SettingsXmlAndSaving) {
    PluginFolder folder;
    std::string path =
        folder.Write("c.ini", "[Source 3]\nDLLName=probe.so\nDLLFunction=settings_of\n");
    // The INI is read from a real file, and settings_of reports that file's resolved path and the
    // section name.
    TMemIniFile file(path);
    TActiveDLLCollector c;
    c.LoadFromIni(file, "Source 3");
    char real[PATH_MAX];
    // The value holds the resolved path, so the test compares it with realpath of the written
    // file.
    ASSERT_TRUE(realpath(path.c_str(), real));
    EXPECT_EQ(c.GetValue(), "src|" + std::string(real) + "|Source 3");

    auto two = Load("[Source 1]\nDLLName=probe.so\nDLLFunction=two\nParam0=x\nParam1=y\n");
    const std::string xml = two->GetXmlDescription();
    // The XML gives one PARAMETER per name from the plug-in's list, each with its value, with CRLF
    // between elements.
    EXPECT_NE(
        xml.find("<PLUGIN FILENAME=\"probe.so\" FUNCTION=\"two\">\r\n<PARAMETER NAME=\"A\" "
                 "VALUE=\"x\" />\r\n<PARAMETER NAME=\"B\" VALUE=\"y\" />\r\n<PROBE /></PLUGIN>"),
        std::string::npos)
        << xml;
    TMemIniFile saved;
    two->SaveToIni(saved, "S");
    // Type is written as the class name, so that a saved section can be created again through the
    // registry.
    EXPECT_EQ(saved.ReadString("S", "Type", ""), "TActiveDLLCollector");
    EXPECT_EQ(saved.ReadString("S", "Param1", ""), "y");
}

TEST(ActiveDLLCollector, SameFileTwiceGivesTwoInstancesInOneHelper) {
    PluginFolder folder;
    auto a = Load("[Source 1]\nDLLName=probe.so\nDLLFunction=two\n");
    // Clone gets its own instance id but keeps the same helper process.
    auto b = a->Clone();
    auto* bc = static_cast<TActiveDLLCollector*>(b.get());
    EXPECT_NE(a->InstanceId, bc->InstanceId);
    EXPECT_EQ(a->Module.HelperPid(), bc->Module.HelperPid());
    a.reset();
    // Destroying the original does not end the shared helper; the clone still works. Its value has
    // empty parameters because no ParamN keys were given.
    EXPECT_EQ(bc->GetValue(), std::to_string(bc->InstanceId) + "::");
}

// Each way a plug-in can fail inside the value call gives "Error running function", ends only
// its helper, and the next load starts a fresh one.
TEST(ActiveDLLCollector, MisbehavingValueFunctionEndsOnlyItsHelper) {
    PluginFolder folder;
    const char* faults[] = {"crash:value", "hang:value", "exit:value"};
    for (const char* fault : faults) {
        // The fault is set before Load, so the helper started for this load has it.
        setenv("VANTOREL_TEST_FAULT", fault, 1);
        auto c = Load("[Source 1]\nDLLName=faulty.so\nDLLFunction=value\n");
        ASSERT_TRUE(c->Module.Loaded()) << fault;
        pid_t helper = c->Module.HelperPid();
        // A hang is cut off by the 300 ms call limit that PluginFolder sets.
        EXPECT_EQ(c->GetValue(), "Error running function") << fault;
        EXPECT_FALSE(ProcessRuns(helper)) << fault;
        EXPECT_FALSE(c->Module.Problem().empty()) << fault;
        // After the helper has ended, later calls fail at once instead of starting a new helper.
        EXPECT_EQ(c->GetValue(), "Error running function") << fault; // stays failed
        unsetenv("VANTOREL_TEST_FAULT");
        auto again = Load("[Source 1]\nDLLName=faulty.so\nDLLFunction=value\n");
        EXPECT_EQ(again->GetValue(), "fine") << fault;
        EXPECT_NE(again->Module.HelperPid(), helper);
    }
}

TEST(ActiveDLLCollector, LeakingPluginHitsItsHelpersMemoryLimit) {
    PluginFolder folder;
    setenv("VANTOREL_TEST_FAULT", "leak:value", 1);
    auto c = Load("[Source 1]\nDLLName=faulty.so\nDLLFunction=value\n");
    std::string last;
    // Twelve calls leak enough to pass the 96 MB helper memory limit set by PluginFolder.
    for (int i = 0; i < 12; ++i) last = c->GetValue();
#if defined(__SANITIZE_ADDRESS__)
    // Sanitized helpers run without the limit.
    EXPECT_TRUE(last == "fine" || last == "Error running function");
#else
    EXPECT_EQ(last, "Error running function");
    // Going over the limit is reported as a crash of the helper.
    EXPECT_NE(c->Module.Problem().find("crashed"), std::string::npos) << c->Module.Problem();
#endif
}

TEST(ActiveDLLCollector, PluginsFailingAtLoadOrStartup) {
    PluginFolder folder;
    struct Case {
        const char* fault;
        const char* value;
        bool loaded;
    } cases[] = {
        {"crash:load", "Could not load DLL", false},
        {"hang:load", "Could not load DLL", false},
        {"crash:startup", "Error running function", true},
        {"crash:getparam", "Error running function", true},
    };
    for (const auto& c : cases) {
        setenv("VANTOREL_TEST_FAULT", c.fault, 1);
        auto s = Load("[Source 1]\nDLLName=faulty.so\nDLLFunction=value\n");
        EXPECT_EQ(s->Module.Loaded(), c.loaded) << c.fault;
        EXPECT_EQ(s->GetValue(), c.value) << c.fault;
        EXPECT_FALSE(s->Module.Problem().empty()) << c.fault;
    }
}

TEST(PluginHost, HelperEndsWithItsLastHolder) {
    PluginFolder folder;
    auto c = Load("[Source 1]\nDLLName=probe.so\nDLLFunction=two\n");
    pid_t helper = c->Module.HelperPid();
    ASSERT_TRUE(ProcessRuns(helper));
    c.reset();
    EXPECT_FALSE(ProcessRuns(helper));
    // A hanging shutdown is no reason to wait for ever.
    setenv("VANTOREL_TEST_FAULT", "hang:shutdown", 1);
    auto h = Load("[Source 1]\nDLLName=faulty.so\nDLLFunction=value\n");
    helper = h->Module.HelperPid();
    h.reset();
    // The shutdown hang does not keep the helper alive once its holder has been destroyed.
    EXPECT_FALSE(ProcessRuns(helper));
}

TEST(PluginHost, HelperDoesNotOutliveAKilledClient) {
    PluginFolder folder;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t client = fork();
    ASSERT_GE(client, 0);
    // The forked client loads a plug-in, sends its helper's pid through the pipe, then waits until
    // it is killed.
    if (client == 0) {
        close(fds[0]);
        auto c = Load("[Source 1]\nDLLName=probe.so\nDLLFunction=two\n");
        pid_t helper = c->Module.HelperPid();
        if (write(fds[1], &helper, sizeof helper) != sizeof helper) _exit(1);
        pause();
        _exit(0);
    }
    close(fds[1]);
    pid_t helper = -1;
    ASSERT_EQ(read(fds[0], &helper, sizeof helper), ssize_t(sizeof helper));
    close(fds[0]);
    ASSERT_TRUE(ProcessRuns(helper));
    kill(client, SIGKILL);
    // Reaping the client makes the helper's end depend only on the client's death, not on a zombie
    // parent.
    waitpid(client, nullptr, 0);
    // The kernel ends the helper; give it up to two seconds to be scheduled.
    for (int i = 0; i < 200 && ProcessRuns(helper); ++i) usleep(10000);
    EXPECT_FALSE(ProcessRuns(helper));
    // Kills any helper left over so a failing run leaves no stray process.
    if (ProcessRuns(helper)) kill(helper, SIGKILL);
}

} // namespace
