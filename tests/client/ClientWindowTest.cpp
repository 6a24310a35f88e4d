/*
 * Drives TClientWindow through a recording host in place of a window system. MemoryHost logs
 * presents, sleeps, timers, dialogs, balloons, notices and posted tasks, and it advances the
 * shared ManualTicks on each sleep, so fades and double-click waits run in simulated time.
 * LogController records each event id a meter receives, and BlockOutput fills its rectangle and
 * counts its paints. ClientWindowTest builds two side-by-side meters in a 100 by 50 frame and
 * feeds them clicks, drags, fades and ticks. ClientConfigTest writes ini files into a per-process
 * install folder, loads real configs and also talks to the meter server over loopback sockets.
 */
#include "client/ClientWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <cerrno>
#include <sys/resource.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/ClientMessages.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "model/ClientState.h"
#include "outputs/OutputBase.h"
#include "support/InstallFolder.h"
#include "support/Ticks.h"

#include "StubHost.h"

using namespace vantorel;

namespace {

// This runs at static initialisation, so its effect is in place before any test here runs; the
// value itself is never read.
const bool kPrivateSettings = vantorel::testing::UsePrivateSettings();

// Every WindowHost call lands in a public field that tests read or preset, such as visible, cursor
// or the during hooks.
class MemoryHost : public WindowHost {
public:
    explicit MemoryHost(ManualTicks& ticks) : ticks_(ticks) {}
    // One alpha is recorded per present, so fade tests count their steps from presents.size().
    void Present(const TBitmap32& frame, int alpha) override {
        presents.push_back(alpha);
        lastFrame.SetSize(frame.Width(), frame.Height());
        // The size_t cast makes the width-times-height product unsigned, so it cannot overflow
        // int.
        std::copy_n(frame.Bits(), size_t(frame.Width()) * frame.Height(), lastFrame.Bits());
        // What a window would show: the host premultiplies.
        PremultiplyAlpha(lastFrame);
    }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    void SetGeometry(int l, int t, int, int) override { pos = {l, t}; }
    ScreenPoint WindowPosition() const override { return pos; }
    ScreenPoint CursorPosition() const override { return cursor; }
    void SetCapture(bool) override {}
    void BeginWindowDrag(ScreenPoint) override { ++drags; }
    void StartTimer(ClientTimer t, int ms) override { timers[t] = ms; }
    void StopTimer(ClientTimer t) override { timers.erase(t); }
    // No real time passes here. The manual clock moves by ms, and duringSleep lets a test inject
    // events in the middle of a fade.
    void Sleep(int ms) override {
        sleeps.push_back(ms);
        ticks_.Advance(uint32_t(ms));
        // What the event loop would run during the sleep.
        if (duringSleep) duringSleep();
    }
    void SetHandCursor(bool) override {}
    void SetCaption(const std::string& c) override { caption = c; }
    // Every dialog answers false. duringDialog runs while the box would be open, which is how the
    // close test asks for a close from inside it.
    bool ErrorDialog(const std::string& text) override {
        errors.push_back(text);
        if (duringDialog) duringDialog();
        return false;
    }
    void Balloon(const std::string& title, const std::string& text, bool) override {
        balloons.push_back(title + ": " + text);
    }
    void Notice(const std::string& title, const std::string& text) override {
        notices.push_back(title + ": " + text);
    }
    // Tasks are only queued here and run when a test calls RunPosted, so state can be checked
    // before the event loop's turn.
    void Post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    void Quit() override { ++quits; }
    // One callback is kept per descriptor; AskClient polls these to play the event loop for the
    // meter server.
    void WatchFd(int fd, std::function<void()> ready) override { watched[fd] = std::move(ready); }
    void UnwatchFd(int fd) override { watched.erase(fd); }
    // The event loop's turn: runs what was posted, and what that posts.
    void RunPosted() {
        // Each task is taken off the queue before it runs, so it never runs twice, and tasks it
        // posts run in the same call.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.erase(posted.begin());
            task();
        }
    }

    ManualTicks& ticks_;
    std::vector<int> presents, sleeps;
    std::map<ClientTimer, int> timers;
    TBitmap32 lastFrame;
    ScreenPoint pos{100, 100}, cursor;
    std::string caption;
    bool visible = false;
    int drags = 0;
    int quits = 0;
    std::function<void()> duringSleep, duringDialog;
    std::vector<std::function<void()>> posted;
    std::vector<std::string> notices, errors, balloons;
    std::map<int, std::function<void()>> watched;
};

// A controller that logs every event it is given and answers with a set result.
class LogController : public TControllerContract {
public:
    explicit LogController(std::vector<std::string>& log, std::string name) : log_(log), name_(name) {}
    void SetWindow(void*) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&, TVanObject&) override {}
    void AddInput(int, std::unique_ptr<TInputContract>) override {}
    void SetAllowInput(bool) override {}
    bool AllowInput() const override { return true; }
    // Ids 5010 and 5011 are neither logged nor answered, so the expected logs leave them out. Only
    // 5001 returns the preset result; every other id returns 0.
    int DispatchEvent(int id, int, int, const std::string& text) override {
        if (id == 5010 || id == 5011) return 0;
        log_.push_back(name_ + ":" + std::to_string(id) + (text.empty() ? "" : " " + text));
        return id == 5001 ? result : 0;
    }
    // An input is reported only for id 5007, and only while dragInput is set.
    TInputContract* FindInput(int id) const override { return dragInput && id == 5007 ? &dummy_ : nullptr; }
    // Returns true only when the hovered id differs from the last one, so repeating an id reports
    // no change.
    bool SetHoverState(int id) override {
        bool changed = id != hover_;
        hover_ = id;
        return changed;
    }
    int result = 0;
    bool dragInput = false;

private:
    class Dummy : public TInputContract {
        const char* ClassName() const override { return "TDummy"; }
    };
    std::vector<std::string>& log_;
    std::string name_;
    int hover_ = 0;
    // mutable so that the const FindInput can hand out a non-const pointer to it.
    mutable Dummy dummy_;
};

// Fills its rectangle with a colour; repaints count.
class BlockOutput : public TOutputBase {
public:
    BlockOutput(TBitmap32& s, TColor32 c) : TOutputBase(s), color(c) {}
    const char* ClassName() const override { return "TBlockOutput"; }
    // The colour is blended, not overwritten, so repeated paints with these colours change A's
    // pixels, as the repaint test expects.
    void Paint() override {
        ++paints;
        Surface->FillRectBlend(int(Rect.Left), int(Rect.Top), int(Rect.Right), int(Rect.Bottom), color);
    }
    TColor32 color;
    int paints = 0;
};

class ClientWindowTest : public ::testing::Test {
protected:
    // Members are built in declaration order (ticks, then host, then client), and each takes the
    // one before. Meter A covers x 0 to 50 and meter B covers x 50 to 100, with a 50 ms
    // double-click wait.
    ClientWindowTest() : ticks(5000000), host(ticks), client(&host) {
        SetTickSource(&ticks);
        client.Frame.SetSize(100, 50);
        client.Project.DoubleClickWait = 50;
        AddMeter("A", 0, 0x80FF0000);
        AddMeter("B", 50, 0x8000FF00);
    }
    // Meters go first, while the tick source is still set. The global tick source and pause flag
    // are then reset, so neither carries into the next test.
    ~ClientWindowTest() override {
        client.Meters.clear();
        SetTickSource(nullptr);
        SetClientPaused(false);
    }
    void AddMeter(const std::string& name, int left, TColor32 color) {
        auto m = std::make_unique<TVanObject>();
        m->Name = name;
        auto out = std::make_unique<BlockOutput>(client.Frame, color);
        out->Rect = {float(left), 0, float(left + 50), 50};
        m->Output = std::move(out);
        m->Controller = std::make_unique<LogController>(log, name);
        client.Meters.push_back(std::move(m));
    }
    // The static_cast holds only because AddMeter gives every meter a LogController and a
    // BlockOutput.
    LogController& Controller(size_t i) { return static_cast<LogController&>(*client.Meters[i]->Controller); }
    BlockOutput& Output(size_t i) { return static_cast<BlockOutput&>(*client.Meters[i]->Output); }
    // The host window sits at (100, 100), so window (10, 10) becomes screen (110, 110), over meter
    // A.
    void CursorAt(int x, int y) { host.cursor = {100 + x, 100 + y}; }
    // Runs the 20 ms input timer for `ms` milliseconds.
    void RunInputTimer(int ms) {
        // The clock moves 20 ms before each tick, so RunInputTimer(40) ticks at +20 and +40. A
        // count that is not a multiple of 20 rounds up: 50 gives three ticks, 60 ms.
        for (int t = 0; t < ms; t += 20) {
            ticks.Advance(20);
            client.OnTimer(ClientTimer::Input);
        }
    }
    // Press and release come with no clock change between them. The window coordinates passed are
    // (0, 0), so the meter hit follows the host cursor, and callers set CursorAt first.
    void Click(MouseButton b = MouseButton::Left) {
        client.OnMousePress(b, 0, 0);
        client.OnMouseRelease(b, 0, 0);
    }

    ManualTicks ticks;
    MemoryHost host;
    TClientWindow client;
    std::vector<std::string> log;
};

// With the 50 ms wait, the first 40 ms show only the press and release ids. The next 40 ms pass
// the wait, and 5001 arrives then.
TEST_F(ClientWindowTest, SingleClickArrivesAfterTheDoubleClickWait) {
    CursorAt(10, 10);
    Click();
    RunInputTimer(40);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5033", "A:5030"}));
    RunInputTimer(40);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5033", "A:5030", "A:5001"}));
    // Outside the window the timer does nothing.
    log.clear();
    Click(MouseButton::Right);
    host.cursor = {0, 0};
    RunInputTimer(200);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5034", "A:5031"}));
}

// The second press comes 30 ms in, inside the 50 ms wait, so the pending 5001 is never sent and
// only 5004 follows.
TEST_F(ClientWindowTest, FastDoubleClickGivesOnlyTheDoubleClick) {
    CursorAt(60, 10);
    Click();
    ticks.Advance(30);
    client.OnDoubleClick(MouseButton::Left);
    client.OnMouseRelease(MouseButton::Left, 0, 0);  // second release: already seen
    RunInputTimer(100);
    EXPECT_EQ(log, (std::vector<std::string>{"B:5033", "B:5030", "B:5004"}));
}

// Here 80 ms pass first, beyond the wait, so 5001 goes out before the double click. The log then
// gains 5030 and 5004, in that order.
TEST_F(ClientWindowTest, SlowDoubleClickGivesTheClickFirst) {
    CursorAt(60, 10);
    Click();
    RunInputTimer(80);
    client.OnDoubleClick(MouseButton::Left);
    client.OnMouseRelease(MouseButton::Left, 0, 0);
    RunInputTimer(40);
    EXPECT_EQ(log, (std::vector<std::string>{"B:5033", "B:5030", "B:5001", "B:5030", "B:5004"}));
}

// A 20 by 10 pixel move while pressed starts one host window drag. After the drag ends, 200 ms of
// ticks send no 5001.
TEST_F(ClientWindowTest, DraggingMovesTheWindowAndNeverClicks) {
    CursorAt(10, 10);
    client.OnMousePress(MouseButton::Left, 10, 10);
    CursorAt(30, 20);
    client.OnMouseMove(30, 20);
    EXPECT_EQ(host.drags, 1);
    client.OnWindowDragEnd();
    RunInputTimer(200);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5033", "A:5030"}));

    // With the position locked nothing moves; a meter with a drag input gets 5007 instead.
    log.clear();
    // drags stays at 1 from the first half, which shows the locked move started no host drag.
    client.Settings.Locked = true;
    Controller(0).dragInput = true;
    CursorAt(10, 10);
    client.OnMousePress(MouseButton::Left, 10, 10);
    CursorAt(12, 12);
    client.OnMouseMove(12, 12);
    EXPECT_EQ(host.drags, 1);
    client.OnMouseRelease(MouseButton::Left, 12, 12);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5033", "A:5007", "A:5030", "A:5030"}));
}

TEST_F(ClientWindowTest, FadeRunsFiftyOneSteps) {
    host.visible = true;
    client.Project.FadeType = 0;
    client.Project.FadeTime = 1000;
    client.Fade(0);
    // Alpha rises in 51 steps of 5 (51 × 5 = 255), from 5 up to 255.
    ASSERT_EQ(host.presents.size(), 51u);
    EXPECT_EQ(host.presents.front(), 5);
    EXPECT_EQ(host.presents.back(), 255);
    EXPECT_EQ(host.sleeps.front(), 20);  // 1000 / 51 rounded

    host.presents.clear();
    // A FadeTime of 0 still presents all 51 steps, and the fade out ends at alpha 0.
    client.Project.FadeTime = 0;
    client.Fade(255);
    EXPECT_EQ(host.presents.size(), 51u);
    EXPECT_EQ(host.presents.back(), 0);

    // FadeType 2: only the first fade in and the fade out when closing.
    host.presents.clear();
    // A second window on the same host is used, so its first fade in is still unspent. Only that
    // one fade presents; the later fade out and fade in add nothing, and neither does FadeType 1.
    TClientWindow other(&host);
    other.Project.FadeType = 2;
    other.Fade(0);
    other.Fade(255);
    other.Fade(0);
    EXPECT_EQ(host.presents.size(), 51u);
    other.Project.FadeType = 1;
    other.Fade(0);
    EXPECT_EQ(host.presents.size(), 51u);
}

// A answers 1 to 5001 and is repainted by hand before each partial refresh. B must keep its pixels
// and its single paint from the full refresh.
TEST_F(ClientWindowTest, SingleMeterRepaintsLeaveTheOthersAlone) {
    client.Refresh(true, true);
    // (75, 25) lies in meter B and (25, 25) in meter A.
    const TColor32 otherBefore = host.lastFrame.PixelPtr(75, 25)[0];
    const TColor32 ownBefore = host.lastFrame.PixelPtr(25, 25)[0];
    Controller(0).result = 1;
    CursorAt(10, 10);
    for (int i = 0; i < 20; ++i) {
        Click();
        RunInputTimer(100);
        // The controller's repaint is simulated by the output drawing itself again.
        Output(0).Paint();
        // The partial refresh presents without painting every output, which is why B's paint count
        // stays at 1.
        client.Refresh(false, true);
    }
    EXPECT_EQ(host.lastFrame.PixelPtr(75, 25)[0], otherBefore);
    EXPECT_NE(host.lastFrame.PixelPtr(25, 25)[0], ownBefore);  // A's own pixels accumulate
    EXPECT_EQ(Output(1).paints, 1);
}

// The Update timer is preset so that its removal by SetPaused can be seen.
TEST_F(ClientWindowTest, PauseRepaintsCachedValuesAndStopsTheTimer) {
    host.timers[ClientTimer::Update] = 1000;
    client.SetPaused(true);
    EXPECT_TRUE(ClientPaused());
    EXPECT_EQ(host.timers.count(ClientTimer::Update), 0u);
    // A full redraw while paused still paints every output.
    client.Refresh(true, true);
    EXPECT_EQ(Output(0).paints, 1);
    EXPECT_EQ(Output(1).paints, 1);
}

// Clicking B makes it the last pressed meter, so the wheel and key go to B although the cursor is
// over A. The drop goes to A, with the paths joined by '|' in reverse order and a trailing '|'.
TEST_F(ClientWindowTest, WheelKeysAndDropsGoWhereTheyShould) {
    CursorAt(60, 10);
    Click();
    log.clear();
    CursorAt(10, 10);
    client.OnWheel(true);                 // to the meter pressed last
    client.OnKey("[VK_SHIFT]|A");
    client.OnFilesDropped({"/tmp/a.txt", "/tmp/b.txt"}, 10, 10);  // to the meter under the cursor
    EXPECT_EQ(log, (std::vector<std::string>{"B:5040", "B:5050 [VK_SHIFT]|A",
                                             "A:5020 /tmp/b.txt|/tmp/a.txt|"}));
}

// Any request at or below kMinUpdateInterval, including 0 and negatives, is raised to it, and the
// Update timer starts with that same period. A request of 1000 passes unchanged.
TEST_F(ClientWindowTest, RefreshIntervalHasAFloorAndFadesACap) {
    struct Case {
        int asked, period;
    } cases[] = {{0, kMinUpdateInterval}, {-5, kMinUpdateInterval}, {1, kMinUpdateInterval},
                 {kMinUpdateInterval, kMinUpdateInterval}, {1000, 1000}};
    client.OpenConfig();  // no config: the timers run all the same
    for (const auto& c : cases) {
        client.SetUpdateInterval(c.asked);
        EXPECT_EQ(client.UpdateInterval(), c.period) << c.asked;
        EXPECT_EQ(host.timers[ClientTimer::Update], c.period) << c.asked;
    }
    host.visible = true;
    client.Project.FadeType = 0;
    // A huge FadeTime is capped: each of the 51 sleeps is 98 ms (5000 / 51), so the fade lasts
    // about 5 s.
    client.Project.FadeTime = 2000000000;
    host.sleeps.clear();
    client.Fade(0);
    EXPECT_EQ(host.sleeps, std::vector<int>(51, 98));  // 5000 / 51
}

// Events arriving mid-fade are neither painted nor logged. RunDeferred only posts the queue, and
// after RunPosted one paint covers both ticks and the events follow in order.
TEST_F(ClientWindowTest, WhatComesDuringAWindowFadeWaitsForItsEnd) {
    host.visible = true;
    client.Project.FadeType = 0;
    CursorAt(10, 10);
    int sleepsSeen = 0;
    host.duringSleep = [&] {
        // The first three sleeps and every sleep after the fourth return at once, so the events
        // are injected exactly once.
        if (sleepsSeen++ != 3) return;
        client.OnTimer(ClientTimer::Update);
        client.OnTimer(ClientTimer::Update);  // one tick after the fade for both
        client.OnMousePress(MouseButton::Left, 10, 10);
        client.OnMouseRelease(MouseButton::Left, 10, 10);
        client.OnKey("A");
    };
    client.Fade(255);
    EXPECT_EQ(host.sleeps.size(), 51u);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Output(0).paints, 0);
    client.RunDeferred();  // not before the host's turn: it posted the queue
    ASSERT_FALSE(host.posted.empty());
    host.RunPosted();
    EXPECT_EQ(Output(0).paints, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"A:5033", "A:5030", "A:5050 A"}));
}

// Configs loaded from files in a folder of the test.
class ClientConfigTest : public ::testing::Test {
protected:
    // Fixtures are rebuilt for every test, so the static lambda keeps class registration to once
    // per process. Each test gets a fresh per-process folder with a Configs subfolder, set as the
    // install folder with a trailing slash.
    ClientConfigTest() : ticks(5000000), host(ticks) {
        static const bool registered = [] {
            RegisterShippedClasses(ClassRegistry::Global());
            return true;
        }();
        (void)registered;
        SetTickSource(&ticks);
        dir = std::filesystem::temp_directory_path() /
              ("vantorel-client-config-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Configs");
        SetInstallFolderOverride(dir.string() + "/");
        host.visible = false;
    }
    ~ClientConfigTest() override {
        SetInstallFolderOverride("");
        SetTickSource(nullptr);
        SetClientPaused(false);
        std::filesystem::remove_all(dir);
    }
    void WriteConfig(const std::string& name, const std::string& text) {
        std::ofstream(dir / "Configs" / name) << text;
    }
    // A meter over the whole window whose mouse-over input fades in 51 steps.
    static std::string FadingMeter(const std::string& extra = "") {
        // FadeTime=510 over 51 steps gives the 10 ms sleeps the reload test expects.
        return "[Project]\nWidth=100\nHeight=50\nFadeType=1\n" + extra +
               "[Source 0]\nType=TTextOnlyCollector\n"
               "[Output 0]\nType=TTextOutput\nText=%sp\nLeft=0\nTop=0\nRight=100\nBottom=50\n"
               "[InputController 0]\nAllowInput=1\n"
               "[InputController 0 Input 0]\nType=TMouseOverInput\nAction=5010\nFadeTime=510\n";
    }
    // Create is left to the test, so fields such as StartHidden or a dialog hook can be set before
    // loading.
    std::unique_ptr<TClientWindow> Start(const std::string& instance, const std::string& config) {
        auto client = std::make_unique<TClientWindow>(&host, instance);
        client->WriteConfigFileName(config);
        return client;
    }

    ManualTicks ticks;
    MemoryHost host;
    std::filesystem::path dir;
};

// Moving the cursor over the meter starts a 51-step fade. At the second sleep a copy-data, a
// reload and a tick arrive. The meter must stay the same object through every sleep and nothing
// may be presented during the fade. The config name changes at once, while the reload and the tick
// wait for RunPosted.
TEST_F(ClientConfigTest, ReloadDuringAMouseOverFadeWaitsForTheFade) {
    WriteConfig("Fade.ini", FadingMeter());
    WriteConfig("Other.ini", FadingMeter());
    auto client = Start("FadeReload", "Fade.ini");
    TClientMessages messages(*client, &host);
    client->Create();
    ASSERT_FALSE(client->Closed());
    ASSERT_EQ(client->Meters.size(), 1u);
    ASSERT_EQ(client->Meters[0]->Controller->GetInputClassName(5010), "TMouseOverInput");
    host.visible = true;
    host.posted.clear();

    const TVanObject* fading = client->Meters[0].get();
    std::vector<const TVanObject*> seen;
    size_t presentsBefore = host.presents.size();
    bool presentedDuringFade = false;
    host.sleeps.clear();
    host.duringSleep = [&] {
        // A nullptr here would mean the meters were cleared during the fade.
        seen.push_back(client->Meters.empty() ? nullptr : client->Meters[0].get());
        presentedDuringFade = presentedDuringFade || host.presents.size() != presentsBefore;
        if (host.sleeps.size() == 2) {
            // A forwarded copy-data, a reload and a refresh tick arrive while the fade runs.
            messages.CopyData(1000, "Other.ini");
            messages.Message(40000, 0, 0);
            client->OnTimer(ClientTimer::Update);
        }
    };
    // The cursor lands 50 by 20 inside the window at its host position, so the mouse-over input
    // sees it.
    host.cursor = {host.pos.X + 50, host.pos.Y + 20};
    client->OnMouseMove(50, 20);
    host.duringSleep = nullptr;
    EXPECT_EQ(host.sleeps, std::vector<int>(51, 10));
    EXPECT_EQ(seen, std::vector<const TVanObject*>(51, fading)) << "the meter was freed mid-fade";
    EXPECT_FALSE(presentedDuringFade);
    EXPECT_EQ(client->ConfigFileName(), "Other.ini");

    // The event loop's turn: the reload, then the tick.
    int loads = 0;
    // The hook is set after the fade, so only loads run from the posted queue are counted.
    client->ConfigOpened = [&] { ++loads; };
    host.RunPosted();
    ASSERT_EQ(client->Meters.size(), 1u);
    EXPECT_GE(loads, 1);
    EXPECT_FALSE(client->ReloadPending());
    EXPECT_GT(host.presents.size(), presentsBefore);
}

// A reload asked for while paused is held. The resume must answer before the load runs, and the
// load happens once, when the posted queue runs.
TEST_F(ClientConfigTest, ResumingWithAReloadPendingAnswersFirst) {
    WriteConfig("A.ini", FadingMeter());
    auto client = Start("Resume", "A.ini");
    TClientMessages messages(*client, &host);
    client->Create();
    host.RunPosted();
    EXPECT_EQ(messages.Message(40010, 0, 0), 1);  // paused
    messages.Message(40000, 0, 0);
    // Counted, not told apart by address: a new meter may take the freed one's place.
    int loads = 0;
    client->ConfigOpened = [&] { ++loads; };
    EXPECT_EQ(messages.Message(40010, 0, 0), 0);  // resumed: answered before the load
    EXPECT_TRUE(client->ReloadPending());
    EXPECT_EQ(loads, 0);
    host.RunPosted();
    EXPECT_FALSE(client->ReloadPending());
    EXPECT_EQ(loads, 1);
}

// With StartHidden set, Create must load the config without ever showing the window or sleeping
// through the 51 ms fade. duringSleep would catch any moment of visibility.
TEST_F(ClientConfigTest, StartedHiddenNeverShowsTheWindow) {
    WriteConfig("A.ini", FadingMeter("FadeType=0\nFadeTime=51\n"));
    auto client = Start("Hidden", "A.ini");
    bool everShown = false;
    host.duringSleep = [&] { everShown = everShown || host.visible; };
    client->StartHidden = true;
    client->Create();
    EXPECT_FALSE(host.visible);
    EXPECT_FALSE(everShown);
    EXPECT_TRUE(host.sleeps.empty()) << "no fade on a hidden window";
    EXPECT_FALSE(client->Closed());
}

// Three ways to have nothing to load: a missing named file beside another config, no name set, and
// an empty Configs folder. Each must end with status 1, quit the host once and give one notice
// naming the Configs folder.
TEST_F(ClientConfigTest, NothingToShowSaysWhatWasLookedForAndEnds) {
    struct Case {
        const char* config;  // the instance's config file name
        bool writeOther;     // another config in the folder
        const char* says;
    } cases[] = {
        {"Missing.ini", true, "there is no config file"},
        {"", true, "has no config file set"},
        {"Missing.ini", false, "There is no .ini file in"},
    };
    for (const auto& c : cases) {
        // The folder is rebuilt each round, so a config written for one case cannot reach the
        // next.
        std::filesystem::remove_all(dir / "Configs");
        std::filesystem::create_directories(dir / "Configs");
        if (c.writeOther) WriteConfig("Clock.ini", FadingMeter());
        host.notices.clear();
        host.quits = 0;
        auto client = Start("Nothing", c.config);
        client->Create();
        EXPECT_TRUE(client->Closed()) << c.config;
        EXPECT_EQ(client->ExitStatus(), 1);
        EXPECT_EQ(host.quits, 1);
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_NE(host.notices[0].find(c.says), std::string::npos) << host.notices[0];
        EXPECT_NE(host.notices[0].find(dir.string() + "/Configs/"), std::string::npos);
        if (c.writeOther) {
            EXPECT_NE(host.notices[0].find("Clock.ini"), std::string::npos);
            // The advice works as written for this instance, not for the one c= alone picks.
            EXPECT_NE(host.notices[0].find("Start with i=Nothing c=NAME.ini"), std::string::npos)
                << host.notices[0];
        }
    }
}

// The bad Background value makes Create show one error box. A close asked for inside the box runs
// only from the posted queue, and it exits with status 0, not the 1 of a failed start.
TEST_F(ClientConfigTest, CloseAskedForInsideTheErrorBoxRunsAfterIt) {
    WriteConfig("Bad.ini", "[Project]\nWidth=100\nHeight=50\n[Source 0]\nType=TTextOnlyCollector\n"
                           "[Output 0]\nType=TTextOutput\nText=%sp\nBackground=not a colour\n");
    auto client = Start("Bad", "Bad.ini");
    bool closedInBox = true;
    host.duringDialog = [&] {
        client->RequestClose();  // SIGTERM while the box is open
        closedInBox = client->Closed();
    };
    client->Create();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_FALSE(closedInBox);
    EXPECT_EQ(host.quits, 0);
    host.RunPosted();
    EXPECT_TRUE(client->Closed());
    EXPECT_EQ(host.quits, 1);
    EXPECT_EQ(client->ExitStatus(), 0);
}

}  // namespace

// Loading a config with CPUAffinity=1 is expected to leave the process at nice 10.
TEST_F(ClientConfigTest, ConfigPriorityClassLowersTheProcessPriority) {
    WriteConfig("Low.ini", FadingMeter("CPUAffinity=1\n"));
    // In a child: the nice value cannot be raised back without privileges.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto client = Start("Priority", "Low.ini");
        client->Create();
        // getpriority can return -1 as a real value, so errno is zeroed first and checked after.
        // _exit skips the framework's teardown in the child.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        _exit(errno == 0 && nice == 10 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nice value not 10";
}

namespace {

// Returns a loopback TCP descriptor, or -1 when connect fails, after closing the socket.
// SOCK_CLOEXEC keeps the descriptor out of children started with exec.
int ConnectLocal(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` and plays the host's event loop (the watched descriptors) until the reply
// holds `until`, the peer closes, or about 5 s pass.
std::string AskClient(MemoryHost& host, int fd, const std::string& request,
                      const std::string& until) {
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    // 500 rounds of a 10 ms poll give about 5 s. Each round first runs the watched callbacks whose
    // descriptors are readable, since the server side only moves through them here, and then reads
    // the reply.
    for (int round = 0; round < 500 && got.find(until) == std::string::npos; ++round) {
        for (auto& [watchedFd, ready] : host.watched) {
            pollfd p{watchedFd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) ready();
        }
        pollfd p{fd, POLLIN, 0};
        // The watched descriptors are polled with no wait; the 10 ms wait falls on the reply
        // socket.
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // 0 means the peer closed and a negative value means an error; either ends the loop with
        // what was read so far.
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    return got;
}

}  // namespace

// Port 0 lets the system pick a port, which ServingPort reads back, and the spaces around the
// address are tolerated. A lookup by the exact or the lowercased name returns the painted 17,
// echoing the requested name; an unknown name gets 404.
TEST_F(ClientConfigTest, ServeMetersAnswersFromThePaintedValuesUntilTheKeyGoes) {
    std::ofstream(dir / "value.txt") << "17\n";
    const std::string meters =
        "[Source 0]\nType=TTextFileCollector\nFilePath=value.txt\n"
        "[Output 0]\nType=TTextOutput\n[Meter 0]\nName=Answer\n";
    WriteConfig("Serve.ini", "[Project]\nWidth=40\nHeight=20\nFadeType=0\n"
                             "ServeMeters= 127.0.0.1:0 \n" + meters);
    auto client = Start("Serve", "Serve.ini");
    client->Create();
    ASSERT_FALSE(client->Closed());
    const int port = client->ServingPort();
    ASSERT_GT(port, 0);
    ASSERT_EQ(host.watched.size(), 1u);
    // Answers come from painted values, so one tick is needed before the first request.
    client->OnTimer(ClientTimer::Update);

    int fd = ConnectLocal(port);
    ASSERT_GE(fd, 0);
    const std::pair<const char*, const char*> cases[] = {
        {"GET Answer Vantorel/1.1\r\n",
         "Vantorel/1.1 200 OK\r\nMeter: Answer\r\nLines: 1\r\n17\r\n@END_METER@\r\n"},
        {"GET answer Vantorel/1.1\r\n",
         "Vantorel/1.1 200 OK\r\nMeter: answer\r\nLines: 1\r\n17\r\n@END_METER@\r\n"},
        {"GET Nobody Vantorel/1.1\r\n", "Vantorel/1.1 404 Not Found\r\n"},
    };
    for (const auto& [request, reply] : cases) {
        EXPECT_EQ(AskClient(host, fd, request, reply), reply) << request;
    }
    close(fd);

    // The value follows the paint.
    std::ofstream(dir / "value.txt") << "1800\n";  // a new size: the file is read again
    // The new value is served only after this tick paints it.
    client->OnTimer(ClientTimer::Update);
    fd = ConnectLocal(port);
    ASSERT_GE(fd, 0);
    EXPECT_NE(AskClient(host, fd, "GET Answer Vantorel/1.1\r\n", "@END_METER@")
                  .find("\r\n1800\r\n"),
              std::string::npos);
    close(fd);

    // A reload of the config without the key closes the port.
    WriteConfig("Serve.ini", "[Project]\nWidth=40\nHeight=20\nFadeType=0\n" + meters);
    // With no fade running, the tick carries out the reload at once. The port closes, the watch is
    // removed and no balloon appears.
    client->RequestReload();
    client->OnTimer(ClientTimer::Update);
    EXPECT_FALSE(client->ReloadPending());
    EXPECT_EQ(client->ServingPort(), 0);
    EXPECT_TRUE(host.watched.empty());
    fd = ConnectLocal(port);
    EXPECT_LT(fd, 0) << "the port still answers";
    if (fd >= 0) close(fd);
    EXPECT_TRUE(host.balloons.empty());
}

// A malformed address, an out-of-range port and a failed listen must each leave the meter shown,
// with no port and no watch. Each gives one balloon naming the address and the reason.
TEST_F(ClientConfigTest, ServeMetersThatCannotListenSaysSoAndShowsTheMeters) {
    const std::pair<const char*, const char*> cases[] = {
        {"nonsense", "cannot serve meters on nonsense: bad listen address"},
        {"127.0.0.1:99999", "cannot serve meters on 127.0.0.1:99999: bad listen address"},
        {"192.0.2.1:9", "cannot serve meters on 192.0.2.1:9: cannot listen"},
    };
    for (const auto& [address, text] : cases) {
        WriteConfig("Bad.ini", std::string("[Project]\nWidth=40\nHeight=20\nFadeType=0\n"
                                           "ServeMeters=") + address +
                                   "\n[Source 0]\nType=TTextOnlyCollector\n"
                                   "[Output 0]\nType=TTextOutput\nText=x\n");
        host.balloons.clear();
        auto client = Start("BadServe", "Bad.ini");
        client->Create();
        EXPECT_FALSE(client->Closed()) << address;
        EXPECT_EQ(client->Meters.size(), 1u) << address;
        EXPECT_EQ(client->ServingPort(), 0) << address;
        EXPECT_TRUE(host.watched.empty()) << address;
        ASSERT_EQ(host.balloons.size(), 1u) << address;
        EXPECT_NE(host.balloons[0].find(text), std::string::npos) << host.balloons[0];
    }
}
