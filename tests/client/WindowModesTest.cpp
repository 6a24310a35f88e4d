/*
 * Tests window placement and the window-mode state machine against a scripted host. The pure
 * functions of WindowGeometry (snapping, docking, sliding, load position, bringing back on screen)
 * are checked with fixed rectangles. TWindowModes is driven through ModeHost, which records
 * geometry, timers, hints and raises instead of touching a screen, while the fixture counts saves
 * and sleeps. The last test runs a TClientWindow on the same host to check the line it draws for a
 * hidden bar.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "client/ClientWindow.h"
#include "client/WindowGeometry.h"
#include "client/WindowModes.h"

#include "StubHost.h"

namespace vantorel {
namespace {

// Inside namespace vantorel, testing:: names vantorel::testing, which is why gtest's namespace is
// written ::testing.
const bool kPrivateSettings = testing::UsePrivateSettings();

// A window on a 1000x800 screen whose work area leaves a 30 pixel panel at the bottom.
class ModeHost : public testing::StubHost {
public:
    // Each geometry change is recorded as the current place and size and appended to moves, so a
    // test can tell whether anything moved.
    void SetGeometry(int l, int t, int w, int h) override {
        pos = {l, t};
        size = {w, h};
        moves.push_back(pos);
    }
    ScreenPoint WindowPosition() const override { return pos; }
    ScreenSize WindowSize() const override { return size; }
    ScreenPoint CursorPosition() const override { return cursor; }
    void StartTimer(ClientTimer t, int ms) override { timers[t] = ms; }
    void StopTimer(ClientTimer t) override { timers.erase(t); }
    // Posted tasks are dropped here, unlike in StubHost, which runs them at once.
    void Post(std::function<void()>) override {}
    // Keeps the last hints and counts how often hints were applied, so a repeated mode can be
    // shown to do nothing.
    void ApplyModeHints(const WindowModeHints& h) override {
        hints = h;
        ++applied;
    }
    void RaiseWindow() override { ++raises; }
    bool AboveOthers() const override { return aboveOthers; }
    bool ReportsStacking() const override { return reportsStacking; }
    // One work area for any point: the full width, with the bottom 30 rows left for a panel.
    ScreenRect WorkAreaAt(ScreenPoint) const override { return workArea; }
    ScreenRect VirtualScreen() const override { return screen; }
    std::vector<ScreenRect> Monitors() const override { return {screen}; }
    std::vector<ScreenRect> OtherClients() const override { return others; }
    void WatchFullScreen(bool on) override { watching = on; }

    ScreenPoint pos{100, 100};
    ScreenSize size{200, 50};
    ScreenPoint cursor{150, 120};
    std::vector<ScreenPoint> moves;
    std::map<ClientTimer, int> timers;
    WindowModeHints hints;
    int applied = 0;
    int raises = 0;
    bool watching = false;
    bool aboveOthers = false;
    bool reportsStacking = false;
    ScreenRect screen{0, 0, 1000, 800};
    ScreenRect workArea{0, 0, 1000, 770};
    std::vector<ScreenRect> others;
};

struct ModesFixture : ::testing::Test {
    ModeHost host;
    WindowSettings settings;
    int saves = 0;
    int sleeps = 0;
    // The first callback counts saves, the second is left empty, and the third counts sleeps, one
    // per slide step as the auto-hide test shows. settings is changed after construction and the
    // behaviour follows, so the modes read it at each call.
    TWindowModes modes{&host, settings, {[this] { ++saves; }, {}, [this](int) { ++sleeps; }}};
};

// ---- snapping ----

struct SnapCase {
    const char* name;
    ScreenPoint proposed;
    ScreenPoint expected;
};

// The window is 200x50. At 790 its right edge is 990, 10 short of 1000, so it snaps to 800. At y
// 712 its bottom is 762, 8 above the work area's 770, so it goes to 720. Positions partly outside
// are pulled fully inside.
TEST(WindowGeometry, SnapsToWorkAreaEdgesWithinTenPixels) {
    const ScreenRect wa{0, 0, 1000, 770};
    const ScreenSize size{200, 50};
    const SnapCase cases[] = {
        {"left 10 snaps", {10, 300}, {0, 300}},
        {"left 11 stays", {11, 300}, {11, 300}},
        {"right 10 snaps", {790, 300}, {800, 300}},
        {"right 11 stays", {789, 300}, {789, 300}},
        {"top 10 snaps", {300, 10}, {300, 0}},
        {"bottom snaps to the work area, not the screen", {300, 712}, {300, 720}},
        {"partly off the left is pulled inside", {-60, 300}, {0, 300}},
        {"partly off the bottom is pulled inside", {300, 790}, {300, 720}},
        {"in the middle nothing happens", {400, 400}, {400, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapPosition(c.proposed, size, size, wa, {}, {true, false}), c.expected)
            << c.name;
    // Off, nothing snaps.
    EXPECT_EQ(SnapPosition({10, 10}, size, size, wa, {}, {}), (ScreenPoint{10, 10}));
}

// The other client spans 300..500 by 300..400. Butting happens only when the window's rows (or
// columns) overlap it. Starting at 510 leaves the window 10 right of the client's right edge, so
// it moves to 500. Starting at 95 puts its right edge at 295, 5 short of 300, so it moves to 100.
// At y 420 the rows 420..470 miss the client, so nothing moves.
TEST(WindowGeometry, SnapsToAnotherClientOnlyWhereTheyOverlap) {
    const ScreenRect wa{0, 0, 1000, 770};
    const ScreenSize size{200, 50};
    const std::vector<ScreenRect> other{{300, 300, 500, 400}};
    const SnapCase cases[] = {
        {"10 right of its right edge butts", {510, 320}, {500, 320}},
        {"11 right of its right edge stays", {511, 320}, {511, 320}},
        {"left of its left edge butts", {95, 320}, {100, 320}},
        {"rows do not overlap", {505, 420}, {505, 420}},
        {"below its bottom butts", {320, 408}, {320, 400}},
        {"above its top butts", {320, 245}, {320, 250}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapPosition(c.proposed, size, size, wa, other, {false, true}), c.expected)
            << c.name;
    // The first client that snaps wins.
    const std::vector<ScreenRect> two{{300, 300, 500, 400}, {505, 300, 700, 400}};
    // At 508 the window's left edge is 8 from the first client's right edge, and the first client
    // in the list decides: 500.
    EXPECT_EQ(SnapPosition({508, 320}, size, size, wa, two, {false, true}),
              (ScreenPoint{500, 320}));
}

// The window is 200x50 at (100, 100), and the work area starts at y 20. Top docks at y 20 and
// reserves rows 20..70 across the window's columns. Bottom uses the virtual screen's 800, not the
// work area's 770: 800 - 50 = 750. Right gives 1000 - 200 = 800. With auto-hide on, nothing is
// reserved: left goes to (0, 0) and top to (0, 20).
TEST(WindowGeometry, DockPlacesAndReservesTheStrip) {
    const ScreenRect wa{0, 20, 1000, 770}, vs{0, 0, 1000, 800};
    const ScreenRect window{100, 100, 300, 150};
    auto top = PlaceDocked(DockEdge::Top, window, wa, vs, false);
    EXPECT_EQ(top.Position, (ScreenPoint{100, 20}));
    EXPECT_EQ(top.Reserved, (ScreenRect{100, 20, 300, 70}));
    auto bottom = PlaceDocked(DockEdge::Bottom, window, wa, vs, false);
    EXPECT_EQ(bottom.Position, (ScreenPoint{100, 750}));
    EXPECT_EQ(bottom.Reserved, (ScreenRect{100, 750, 300, 800}));
    auto right = PlaceDocked(DockEdge::Right, window, wa, vs, false);
    EXPECT_EQ(right.Position, (ScreenPoint{800, 100}));
    auto left = PlaceDocked(DockEdge::Left, window, wa, vs, true);
    EXPECT_EQ(left.Position, (ScreenPoint{0, 0}));
    EXPECT_TRUE(left.Reserved.Empty());
    auto topHidden = PlaceDocked(DockEdge::Top, window, wa, vs, true);
    EXPECT_EQ(topHidden.Position, (ScreenPoint{0, 20}));
}

// Sliding out moves one pixel per step and leaves one row or column showing. A height of 50 gives
// 49 steps, ending at -49. Right goes from 800 to 999, and a window one column wide has nothing to
// slide.
TEST(WindowGeometry, SlideLeavesOneRowOnScreen) {
    auto out = SlideSteps(DockEdge::Top, {0, 0}, {200, 50}, false);
    ASSERT_EQ(out.size(), 49u);
    EXPECT_EQ(out.back(), (ScreenPoint{0, -49}));
    auto in = SlideSteps(DockEdge::Top, {0, -49}, {200, 50}, true);
    EXPECT_EQ(in.back(), (ScreenPoint{0, 0}));
    EXPECT_EQ(SlideSteps(DockEdge::Right, {800, 0}, {200, 50}, false).back(),
              (ScreenPoint{999, 0}));
    EXPECT_TRUE(SlideSteps(DockEdge::Left, {0, 0}, {1, 50}, false).empty());
}

// The designed offsets are added to the virtual screen's origin: -1280 + 40 = -1240. With
// UseDesignedPosition off, a stored place wins over the offsets.
TEST(WindowGeometry, PositionAtLoad) {
    LoadPosition in;
    in.Designed = {40, 50};
    in.VirtualOrigin = {-1280, 0};
    EXPECT_EQ(PositionAtLoad(in), (ScreenPoint{-1240, 50}));
    in.UseDesignedPosition = false;
    EXPECT_EQ(PositionAtLoad(in), (ScreenPoint{40, 50}))
        << "nothing stored: the offsets as they are";
    in.HaveStored = true;
    in.Stored = {700, 600};
    EXPECT_EQ(PositionAtLoad(in), (ScreenPoint{700, 600}));
}

// A window that is on or partly on a monitor stays put. At y 700 it lies below the 600-high second
// monitor and moves up to 550. Past the right it comes back to 2000 - 200 = 1800. Far up and left
// it goes to (0, 0). With no monitors known it is left alone.
TEST(WindowGeometry, BringsBackAWindowOffEveryMonitor) {
    const std::vector<ScreenRect> monitors{{0, 0, 1000, 800}, {1000, 0, 2000, 600}};
    EXPECT_EQ(BringOnScreen({1500, 100, 1700, 150}, monitors), (ScreenPoint{1500, 100}))
        << "on screen";
    EXPECT_EQ(BringOnScreen({990, 100, 1190, 150}, monitors), (ScreenPoint{990, 100}))
        << "partly on";
    EXPECT_EQ(BringOnScreen({1500, 700, 1700, 750}, monitors), (ScreenPoint{1500, 550}))
        << "below the smaller monitor";
    EXPECT_EQ(BringOnScreen({3000, 100, 3200, 150}, monitors), (ScreenPoint{1800, 100}));
    EXPECT_EQ(BringOnScreen({-500, -500, -300, -450}, monitors), (ScreenPoint{0, 0}));
    EXPECT_EQ(BringOnScreen({3000, 100, 3200, 150}, {}), (ScreenPoint{3000, 100}))
        << "no monitors known";
}

// ---- the state machine ----

TEST_F(ModesFixture, ModesGiveTheirHintsAndTheAbsTimer) {
    // For each mode, the hints' window kind and stacking layer, and whether the enforced on-top
    // timer runs.
    struct {
        int mode;
        WindowKind kind;
        WindowLayer layer;
        bool abs;
    } cases[] = {
        {0, WindowKind::Normal, WindowLayer::Above, false},
        {1, WindowKind::Desktop, WindowLayer::Below, false},
        {2, WindowKind::Normal, WindowLayer::Normal, false},
        {3, WindowKind::Normal, WindowLayer::Above, true},
        {4, WindowKind::Normal, WindowLayer::Below, false},
        {5, WindowKind::Dock, WindowLayer::Below, false},
    };
    for (const auto& c : cases) {
        modes.SetWindowMode(c.mode);
        EXPECT_EQ(host.hints.Kind, c.kind) << c.mode;
        EXPECT_EQ(host.hints.Layer, c.layer) << c.mode;
        EXPECT_EQ(host.timers.count(ClientTimer::AbsOnTop), c.abs ? 1u : 0u) << c.mode;
        EXPECT_EQ(settings.WindowStatus, c.mode);
    }
    // One save per mode set above.
    EXPECT_EQ(saves, 6);
    // In this fixture aboveOthers is false, so a tick in mode 3 raises the window; after mode 2
    // the tick does nothing.
    modes.SetWindowMode(3);
    modes.OnAbsOnTopTick();
    EXPECT_EQ(host.raises, 1);
    modes.SetWindowMode(2);
    modes.OnAbsOnTopTick();
    EXPECT_EQ(host.raises, 1);
}

TEST_F(ModesFixture, EnforcedOnTopRaisesOnlyWhenSomethingCameAbove) {
    modes.SetWindowMode(3);
    host.aboveOthers = true;
    modes.OnAbsOnTopTick();
    modes.OnAbsOnTopTick();
    EXPECT_EQ(host.raises, 0) << "already above every other window: nothing to do";
    host.aboveOthers = false;
    modes.OnAbsOnTopTick();
    EXPECT_EQ(host.raises, 1);
}

// A host that reports changes of the stacking order needs no tick: an idle window costs nothing.
TEST_F(ModesFixture, EnforcedOnTopFollowsReportedStackingWithoutATick) {
    // With stacking reported, mode 3 starts no timer; OnStackingChanged raises only when the
    // window is no longer above the others.
    host.reportsStacking = true;
    modes.SetWindowMode(3);
    EXPECT_EQ(host.timers.count(ClientTimer::AbsOnTop), 0u);
    host.aboveOthers = false;
    modes.OnStackingChanged();
    EXPECT_EQ(host.raises, 1);
    host.aboveOthers = true;
    modes.OnStackingChanged();
    EXPECT_EQ(host.raises, 1);
    modes.SetWindowMode(2);
    host.aboveOthers = false;
    modes.OnStackingChanged();
    EXPECT_EQ(host.raises, 1) << "only in enforced on top";
}

// Asking again for the mode already in force applies no hints and moves nothing.
TEST_F(ModesFixture, PinningTwiceDoesNothingTheSecondTime) {
    modes.SetWindowMode(1);
    const int applied = host.applied;
    const size_t moves = host.moves.size();
    modes.SetWindowMode(1);
    EXPECT_EQ(host.applied, applied);
    EXPECT_EQ(host.moves.size(), moves);
}

TEST_F(ModesFixture, DockedBarReservesItsStripAndMovesToTheEdge) {
    // The window docks at 800 - 50 = 750 and reserves the strip under its columns, 100..300 by
    // 750..800; without auto-hide it is never hidden.
    modes.SetWindowMode(6); // bottom
    EXPECT_EQ(host.pos, (ScreenPoint{100, 750}));
    EXPECT_EQ(host.hints.Kind, WindowKind::Dock);
    EXPECT_EQ(host.hints.ReservedEdge, int(DockEdge::Bottom));
    EXPECT_EQ(host.hints.Reserved, (ScreenRect{100, 750, 300, 800}));
    EXPECT_FALSE(modes.AutoHideInForce());
    // The same docking again does not move it.
    host.pos = {100, 700};
    modes.SetWindowMode(6);
    EXPECT_EQ(host.pos, (ScreenPoint{100, 700}));
}

TEST_F(ModesFixture, AutoHideSlidesOutAfterTheMouseLeavesAndBackIn) {
    // A top dock with auto-hide sits at (0, 0) above other windows, reserves nothing, starts the
    // auto-hide timer and waits to hide.
    settings.AutoHide = true;
    modes.SetWindowMode(5); // top
    EXPECT_EQ(host.pos, (ScreenPoint{0, 0}));
    EXPECT_EQ(host.hints.Layer, WindowLayer::Above);
    EXPECT_TRUE(host.hints.Reserved.Empty());
    EXPECT_EQ(host.timers[ClientTimer::AppBarAutoHide], kAutoHidePeriod);
    EXPECT_TRUE(modes.HidePending());
    // The first tick slides 49 steps with a sleep between each, then stops waiting; a tick while
    // slid out does nothing.
    modes.OnAutoHideTick();
    EXPECT_EQ(host.pos, (ScreenPoint{0, -49})) << "only the bottom row stays on screen";
    EXPECT_TRUE(modes.SlidOut());
    EXPECT_FALSE(modes.HidePending());
    EXPECT_EQ(sleeps, 49);
    modes.OnAutoHideTick();
    EXPECT_EQ(host.pos, (ScreenPoint{0, -49})) << "no second slide";
    // Entering slides the bar back in, and ticks leave it shown until the mouse leaves.
    modes.OnMouseEnter();
    EXPECT_EQ(host.pos, (ScreenPoint{0, 0}));
    modes.OnAutoHideTick();
    EXPECT_EQ(host.pos, (ScreenPoint{0, 0})) << "stays while the mouse is on it";
    modes.OnMouseLeave();
    modes.OnAutoHideTick();
    EXPECT_EQ(host.pos, (ScreenPoint{0, -49}));
    // Always on top after a hidden dock goes to (0, 0) and stops the tick.
    modes.SetWindowMode(0);
    EXPECT_EQ(host.pos, (ScreenPoint{0, 0}));
    EXPECT_FALSE(modes.AutoHideInForce());
    EXPECT_EQ(host.timers.count(ClientTimer::AppBarAutoHide), 0u);
}

TEST_F(ModesFixture, SwitchingAutoHideOnWhileDockedDocksAgain) {
    // Turning auto-hide on while docked at the left docks again: the strip is released
    // (ReservedEdge 0) and the window goes to (0, 0).
    modes.SetWindowMode(7); // left, with a strip
    EXPECT_EQ(host.hints.ReservedEdge, int(DockEdge::Left));
    modes.SetAutoHide(true);
    EXPECT_TRUE(modes.AutoHideInForce());
    EXPECT_EQ(host.pos, (ScreenPoint{0, 0}));
    EXPECT_EQ(host.hints.ReservedEdge, 0);
    // Not docked: only the option changes.
    modes.SetWindowMode(2);
    // Outside dock modes, toggling auto-hide applies no hints and does not put auto-hide in force.
    const int applied = host.applied;
    modes.SetAutoHide(false);
    modes.SetAutoHide(true);
    EXPECT_EQ(host.applied, applied);
    EXPECT_FALSE(modes.AutoHideInForce());
}

TEST_F(ModesFixture, ClickThroughAppliesAtOnceAndKeepsTheMode) {
    // Click-through changes only its own hint; the on-top layer stays.
    modes.SetWindowMode(0);
    modes.SetClickThrough(true);
    EXPECT_TRUE(host.hints.ClickThrough);
    EXPECT_EQ(host.hints.Layer, WindowLayer::Above);
    modes.SetClickThrough(false);
    EXPECT_FALSE(host.hints.ClickThrough);
}

TEST_F(ModesFixture, SnappingGoesThroughTheOptionsAndNotWhileDocked) {
    // Snapping follows the two options as they are at each call: off, nothing moves. Edge snapping
    // pulls 8 to 0 but leaves 11.
    EXPECT_EQ(modes.ProposePosition({8, 300}), (ScreenPoint{8, 300}));
    settings.SnapToEdge = true;
    EXPECT_EQ(modes.ProposePosition({8, 300}), (ScreenPoint{0, 300}));
    EXPECT_EQ(modes.ProposePosition({11, 300}), (ScreenPoint{11, 300}));
    settings.SnapToClients = true;
    host.others = {{400, 300, 600, 400}};
    // At 190 the window's right edge is 390, 10 short of the other client's left edge at 400, so
    // it butts at 200.
    EXPECT_EQ(modes.ProposePosition({190, 320}), (ScreenPoint{200, 320}));
    modes.SetWindowMode(5);
    // Docked, proposals pass through unsnapped.
    EXPECT_EQ(modes.ProposePosition({8, 300}), (ScreenPoint{8, 300}));
}

TEST_F(ModesFixture, HidesBesideAFullScreenApplicationUnlessTheUserHidIt) {
    // The option starts the host's full-screen watch. A full-screen application hides the window;
    // when it goes, the window is shown and raised once.
    modes.SetHideWhenFullScreen(true);
    EXPECT_TRUE(host.watching);
    modes.OnFullScreenChanged(true);
    EXPECT_FALSE(host.visible);
    modes.OnFullScreenChanged(false);
    EXPECT_TRUE(host.visible);
    EXPECT_EQ(host.raises, 1);
    // Hidden by the user: full screen comes and goes, the window stays hidden.
    host.visible = false;
    modes.HiddenByUser = true;
    modes.OnFullScreenChanged(true);
    modes.OnFullScreenChanged(false);
    EXPECT_FALSE(host.visible);
    // Switching the option off while hidden for full screen shows the window again.
    modes.HiddenByUser = false;
    host.visible = true;
    modes.OnFullScreenChanged(true);
    modes.SetHideWhenFullScreen(false);
    EXPECT_FALSE(host.watching);
    EXPECT_TRUE(host.visible);
}

// At x 1500 the window is off the only 1000-wide monitor, so it comes back to 1000 - 200 = 800,
// and the new place is saved.
TEST_F(ModesFixture, MonitorChangeBringsTheWindowBack) {
    modes.SetWindowMode(2);
    host.pos = {1500, 300}; // on a monitor that has gone
    modes.OnScreensChanged();
    EXPECT_EQ(host.pos, (ScreenPoint{800, 300}));
    EXPECT_GT(saves, 1);
    // A bar docks again at the new edge.
    modes.SetWindowMode(6);
    host.screen = {0, 0, 800, 600};
    host.workArea = {0, 0, 800, 600};
    modes.OnScreensChanged();
    EXPECT_EQ(host.pos.Y, 550);
}

TEST_F(ModesFixture, LoadPlaceUsesTheOriginOrTheStoredOffsetsAndStaysOnScreen) {
    // By default the designed offsets are used on a virtual origin of (0, 0). With them off, the
    // stored place is used when there is one and the offsets otherwise. A stored x of 5000 comes
    // back to 800.
    EXPECT_EQ(modes.LoadPlace({40, 50}, true, {700, 600}), (ScreenPoint{40, 50}));
    settings.UseDesignedPosition = false;
    EXPECT_EQ(modes.LoadPlace({40, 50}, true, {700, 600}), (ScreenPoint{700, 600}));
    EXPECT_EQ(modes.LoadPlace({40, 50}, false, {}), (ScreenPoint{40, 50}));
    EXPECT_EQ(modes.LoadPlace({40, 50}, true, {5000, 600}), (ScreenPoint{800, 600}))
        << "a stored place off every monitor";
}

// A TClientWindow on the scripted host, with a 200x50 frame cleared to zero and docked at the top
// with auto-hide. While shown, the bottom row stays clear. After the tick slides it out,
// refreshing draws the line across the bottom row, the only one left on screen, and leaves the row
// above it clear.
TEST(WindowModesClient, AHiddenBarDrawsANearlyTransparentLineOnTheRowLeftOnScreen) {
    ModeHost host;
    TClientWindow client(&host);
    client.Frame.SetSize(200, 50);
    client.Frame.Clear(0);
    host.size = {200, 50};
    client.Settings.AutoHide = true;
    client.Modes.SetWindowMode(5);
    client.Refresh(true, false);
    EXPECT_EQ(client.Frame.ScanLine(49)[10], 0u) << "no line while the bar is shown";
    client.OnTimer(ClientTimer::AppBarAutoHide);
    EXPECT_EQ(host.pos, (ScreenPoint{0, -49}));
    client.Refresh(true, false);
    EXPECT_EQ(client.Frame.ScanLine(49)[0], 0x05000000u);
    EXPECT_EQ(client.Frame.ScanLine(49)[199], 0x05000000u);
    EXPECT_EQ(client.Frame.ScanLine(48)[10], 0u);
    // Docked at the right, the line is the left column.
    client.Modes.SetWindowMode(8);
    client.OnTimer(ClientTimer::AppBarAutoHide);
    client.Refresh(true, false);
    EXPECT_EQ(client.Frame.ScanLine(20)[0], 0x05000000u);
    EXPECT_EQ(client.Frame.ScanLine(20)[199], 0u);
}

} // namespace
} // namespace vantorel
