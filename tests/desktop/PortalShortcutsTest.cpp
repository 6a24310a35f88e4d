// Hot keys through the desktop portal, against a private dbus-daemon and a portal of our own
// on it.
#include "desktop/PortalShortcuts.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <sstream>

#include "../PortalTestPeer.h"

using namespace vantorel;
using testbus::TestPortal;

namespace {

// Returns the slot of the hot key with this name in ProjectSettings::HotKeyNames, or -1 when no
// name matches; Project uses the result as an index without checking it, so every name passed
// there must be a real hot key name.
int Index(const char* name) {
    for (int i = 0; i < ProjectSettings::kHotKeyCount; ++i)
        if (std::string(ProjectSettings::HotKeyNames[size_t(i)]) == name) return i;
    return -1;
}

// Every hot key starts as "None", so only the keys a test lists can produce bindings.
ProjectSettings Project(const std::vector<std::pair<const char*, const char*>>& keys) {
    ProjectSettings project;
    project.HotKeys.fill("None");
    for (const auto& [name, text] : keys) project.HotKeys[size_t(Index(name))] = text;
    return project;
}

// Runs the host side until `done`, as an event loop would; false when it never came.
bool Settle(PortalShortcuts& portal, const std::function<bool()>& done) {
    // Each turn waits at most 50 ms for the connection's descriptor and then dispatches whether
    // poll saw input or timed out; the condition is tested after every dispatch, so a test fails
    // only when twenty seconds pass without it holding.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{portal.Fd(), POLLIN, 0};
        poll(&p, 1, 50);
        portal.Dispatch();
        if (done()) return true;
    }
    return false;
}

// Waits until binding has finished either way, Bound or Failed; the caller then checks which of
// the two it got.
bool Settled(PortalShortcuts& portal) {
    return Settle(portal, [&] {
        const auto s = portal.Status();
        return s == PortalShortcuts::State::Bound || s == PortalShortcuts::State::Failed;
    });
}

// Six hot keys that exercise merging and rejection: ReloadKey and PauseKey spell one combination
// two ways, PinKey and ExitKey use key names the portal spells differently, and the last two
// cannot be turned into a portal trigger, which leaves three bindings.
const ProjectSettings kKeys = Project({{"ReloadKey", "Ctrl+Alt+R"},
                                       {"PauseKey", "ctrl + alt + r"}, // the same combination
                                       {"PinKey", "Shift+PgUp"},
                                       {"ExitKey", "Win+f12"},
                                       {"EditConfigKey", "Ctrl+Foo"}, // no hot key
                                       {"LockedKey", "Hyper+L"}});    // no hot key

// Each test gets its own dbus-daemon, and SetUp stops the test at once when the daemon has no
// address.
class PortalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start"; }
    testbus::DbusDaemon bus_;
};

// Converting settings to portal bindings needs no bus, so this test does not use the fixture.
TEST(PortalBindingsTest, OneShortcutPerCombinationWithThePortalsTriggerText) {
    const auto bindings = PortalBindings(kKeys);
    ASSERT_EQ(bindings.size(), 3u);
    // Expected order and text: ReloadKey's description joins the descriptions of every hot key on
    // its combination, and triggers use the portal's spelling, so "Shift+PgUp" becomes
    // "SHIFT+Prior", "Win+f12" becomes "LOGO+F12", and "Ctrl+Alt+R" keeps its key as a lower-case
    // "r".
    const PortalShortcuts::Binding expected[] = {
        {"ReloadKey", "Reload the config, Pause or resume", "CTRL+ALT+r"},
        {"PinKey", "Pin to desktop", "SHIFT+Prior"},
        {"ExitKey", "Exit at once", "LOGO+F12"}};
    for (size_t i = 0; i < bindings.size(); ++i) {
        EXPECT_EQ(bindings[i].Id, expected[i].Id);
        EXPECT_EQ(bindings[i].Description, expected[i].Description);
        EXPECT_EQ(bindings[i].Trigger, expected[i].Trigger);
    }
    // Every hot key of a combination acts, in the order they do on X.
    EXPECT_EQ(PortalActions(kKeys, "ReloadKey"),
              (std::vector<int>{Index("ReloadKey"), Index("PauseKey")}));
    // A combination held by a single hot key runs only that hot key.
    EXPECT_EQ(PortalActions(kKeys, "ExitKey"), std::vector<int>{Index("ExitKey")});
    // PauseKey has no binding id of its own, so an activation under that id runs nothing.
    EXPECT_TRUE(PortalActions(kKeys, "PauseKey").empty()); // bound as ReloadKey
    EXPECT_TRUE(PortalActions(kKeys, "EditConfigKey").empty());
    EXPECT_TRUE(PortalActions(kKeys, "nonsense").empty());
}

// The peer answers every call, so binding is expected to succeed; Version and AppId are what the
// peer reports and records.
TEST_F(PortalShortcutsTest, BindsTheShortcutsAndPassesOnActivations) {
    TestPortal peer(bus_.Address(), TestPortal::Mode::Answer);
    ASSERT_TRUE(peer.Start());
    PortalShortcuts portal(bus_.Address());
    ASSERT_TRUE(portal.Offered()) << portal.Why();
    EXPECT_EQ(portal.Version(), 1u);
    EXPECT_EQ(peer.AppId(), "vantorel");
    std::vector<std::string> fired;
    // The callback receives the binding id, not a hot key index; PortalActions turns an id into
    // the hot keys it runs.
    portal.Bind(PortalBindings(kKeys), [&](const std::string& id) { fired.push_back(id); });
    ASSERT_TRUE(Settled(portal));
    ASSERT_EQ(portal.Status(), PortalShortcuts::State::Bound) << portal.Problem();

    // Bindings() keeps one list per BindShortcuts call the peer received; one call was made here,
    // carrying all three shortcuts.
    const auto got = peer.Bindings();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 3u);
    EXPECT_EQ(got[0][0].Id, "ReloadKey");
    EXPECT_EQ(got[0][0].Trigger, "CTRL+ALT+r");
    EXPECT_EQ(got[0][0].Description, "Reload the config, Pause or resume");
    EXPECT_EQ(got[0][1].Trigger, "SHIFT+Prior");
    EXPECT_EQ(got[0][2].Trigger, "LOGO+F12");
    // Bound() holds what the portal sent back, and its trigger text is the portal's own
    // description ("Press SHIFT+Prior"), not the trigger that was sent.
    const auto bound = portal.Bound();
    ASSERT_EQ(bound.size(), 3u);
    EXPECT_EQ(bound[1].Id, "PinKey");
    EXPECT_EQ(bound[1].Trigger, "Press SHIFT+Prior");

    // Activations of another session and of the wrong shape are not ours.
    peer.Fire("ExitKey", false, "/org/freedesktop/portal/desktop/session/1_1/other");
    peer.Fire("PinKey", true);
    peer.Fire("PinKey");
    peer.Fire("ReloadKey");
    // Of the four activations only the last two reach the callback, and they arrive in the order
    // they were fired.
    ASSERT_TRUE(Settle(portal, [&] { return fired.size() >= 2; }));
    EXPECT_EQ(fired, (std::vector<std::string>{"PinKey", "ReloadKey"}));

    // A new set replaces the old session; none unbinds.
    portal.Bind({{"ExitKey", "Exit at once", "CTRL+q"}},
                [&](const std::string& id) { fired.push_back("new " + id); });
    // Rebinding is done once the peer has seen a second BindShortcuts call and the client is Bound
    // again; the first session is closed after that.
    ASSERT_TRUE(Settle(portal, [&] {
        return peer.Bindings().size() == 2 && portal.Status() == PortalShortcuts::State::Bound;
    }));
    EXPECT_EQ(peer.Bindings()[1][0].Trigger, "CTRL+q");
    EXPECT_TRUE(Settle(portal, [&] { return peer.Closed() == 1; }));
    // The id now reaches the replacement callback, which adds "new " to it, so the old callback is
    // no longer called.
    peer.Fire("ExitKey");
    ASSERT_TRUE(Settle(portal, [&] { return fired.size() == 3; }));
    EXPECT_EQ(fired.back(), "new ExitKey");
    // An empty set with no callback goes to Idle at once, without waiting on the bus, and the peer
    // then sees the second session closed as well.
    portal.Bind({}, nullptr);
    EXPECT_EQ(portal.Status(), PortalShortcuts::State::Idle);
    EXPECT_TRUE(Settle(portal, [&] { return peer.Closed() == 2; }));
}

// The peer object is held through a pointer so that it can be destroyed and created again on the
// same bus.
TEST_F(PortalShortcutsTest, APortalThatLeavesAndComesBackIsBoundAgain) {
    auto peer = std::make_unique<TestPortal>(bus_.Address(), TestPortal::Mode::Answer);
    ASSERT_TRUE(peer->Start());
    PortalShortcuts portal(bus_.Address());
    std::vector<std::string> fired;
    portal.Bind(PortalBindings(kKeys), [&](const std::string& id) { fired.push_back(id); });
    ASSERT_TRUE(Settled(portal));
    ASSERT_EQ(portal.Status(), PortalShortcuts::State::Bound) << portal.Problem();

    // Destroying the peer takes the portal off the bus; the client notices this while dispatching
    // and fails with the message below.
    peer.reset();
    ASSERT_TRUE(Settle(portal, [&] { return portal.Status() == PortalShortcuts::State::Failed; }));
    EXPECT_EQ(portal.Problem(), "the desktop portal left the session bus");

    // A new portal on the same bus is bound again without another Bind call, and it receives a
    // single BindShortcuts call.
    peer = std::make_unique<TestPortal>(bus_.Address(), TestPortal::Mode::Answer);
    ASSERT_TRUE(peer->Start());
    ASSERT_TRUE(Settle(portal, [&] { return portal.Status() == PortalShortcuts::State::Bound; }));
    EXPECT_EQ(peer->Bindings().size(), 1u);
    peer->Fire("ExitKey");
    ASSERT_TRUE(Settle(portal, [&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector<std::string>{"ExitKey"});

    // The bus itself goes: the client lives on without hot keys.
    peer.reset();
    // Killing the daemon drops the connection itself, so even the Bind that follows ends in
    // Failed, with a problem that names the lost connection.
    bus_.Kill();
    ASSERT_TRUE(Settle(portal, [&] { return portal.Status() == PortalShortcuts::State::Failed; }));
    portal.Bind(PortalBindings(kKeys), nullptr);
    EXPECT_TRUE(Settle(portal, [&] { return portal.Status() == PortalShortcuts::State::Failed; }));
    EXPECT_EQ(portal.Problem(), "the session bus connection was lost");
}

// Each mode makes the peer misbehave in one way, and each ends in Failed with its own message, no
// bound shortcuts and no activation.
TEST_F(PortalShortcutsTest, PortalsThatCannotBindSaySo) {
    struct Case {
        TestPortal::Mode mode;
        bool offered;
        const char* says; // Why() when not offered, else Problem()
    };
    const Case cases[] = {
        {TestPortal::Mode::NoInterface, false,
         "the desktop portal does not offer org.freedesktop.portal.GlobalShortcuts"},
        {TestPortal::Mode::Mute, false, "the desktop portal did not answer within 300 ms"},
        {TestPortal::Mode::MuteCalls, true,
         "the desktop portal did not answer CreateSession within 300 ms"},
        {TestPortal::Mode::NoResponse, true,
         "the desktop portal gave no response to CreateSession within 300 ms"},
        {TestPortal::Mode::CancelBind, true,
         "the desktop portal turned down BindShortcuts (cancelled) (response 1)"},
        {TestPortal::Mode::FailBind, true,
         "the desktop portal turned down BindShortcuts (response 2)"},
        {TestPortal::Mode::GarbageResponse, true,
         "the desktop portal's response to CreateSession is malformed"},
        {TestPortal::Mode::NoSessionHandle, true,
         "the desktop portal's session answer holds no session handle"},
    };
    PortalLimits limits;
    // All four limits are set to 300 ms so that the silent-peer cases fail quickly and their
    // messages name 300 ms.
    limits.ProbeMs = limits.CallMs = limits.SessionMs = limits.BindMs = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TestPortal peer(bus_.Address(), c.mode);
        ASSERT_TRUE(peer.Start());
        PortalShortcuts portal(bus_.Address(), limits);
        // Offered() is settled when the client is constructed: NoInterface and Mute are turned
        // away before any Bind, and the other modes fail only later, during binding.
        ASSERT_EQ(portal.Offered(), c.offered) << portal.Why();
        bool fired = false;
        portal.Bind(PortalBindings(kKeys), [&](const std::string&) { fired = true; });
        ASSERT_TRUE(Settled(portal));
        EXPECT_EQ(portal.Status(), PortalShortcuts::State::Failed);
        // A client that was never offered reports its reason through Why(); once offered, the
        // failure appears in Problem().
        EXPECT_EQ(c.offered ? portal.Problem() : portal.Why(), c.says);
        if (!c.offered) {
            // When the portal was not offered, Problem() repeats Why().
            EXPECT_EQ(portal.Problem(), portal.Why());
        }
        EXPECT_TRUE(portal.Bound().empty());
        EXPECT_FALSE(fired);
    }
}

// A live bus with no portal on it, a socket path that does not exist, and an address that cannot
// be parsed.
TEST_F(PortalShortcutsTest, NoPortalOrNoBus) {
    struct Case {
        std::string address;
        const char* says;
    };
    const Case cases[] = {
        {bus_.Address(), "no desktop portal (org.freedesktop.portal.Desktop) on the session bus"},
        {"unix:path=/nonexistent/bus",
         "no session bus at unix:path=/nonexistent/bus (No such file or directory)"},
        {"nonsense", "no session bus at nonsense ("},
    };
    for (const auto& c : cases) {
        PortalShortcuts portal(c.address);
        EXPECT_FALSE(portal.Offered());
        // The rfind at position 0 checks only a prefix, because the system error text that follows
        // can vary; for "nonsense" only the opening parenthesis is fixed.
        EXPECT_EQ(portal.Why().rfind(c.says, 0), 0u) << portal.Why();
        portal.Bind(PortalBindings(kKeys), nullptr);
        EXPECT_EQ(portal.Status(), PortalShortcuts::State::Failed);
        // Dispatch on a client that has no connection must return without doing anything.
        portal.Dispatch(); // nothing to do, nothing breaks
    }
}

// The first report writes a single line and returns true; the second returns false and writes
// nothing, even though its reason is different.
TEST(PortalShortcutsReport, SaysOnceThatHotKeysAreUnavailable) {
    std::ostringstream log;
    EXPECT_TRUE(ReportPortalMissingOnce(log, "no desktop portal on the session bus"));
    EXPECT_FALSE(ReportPortalMissingOnce(log, "something else"));
    EXPECT_EQ(log.str(), "hot keys are unavailable: no desktop portal on the session bus\n");
}

} // namespace
