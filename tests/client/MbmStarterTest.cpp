/*
 * Tests TMbmStarter against FakeLibrary, which counts Load, Start and Stop calls and returns
 * results set per test, while Balloons records each title and text shown. The starter loads and
 * starts the library once, stops it on suspend and starts it again on resume. Load and start
 * failures are reported through the balloon callback.
 */
#include "client/MbmStarter.h"

#include <gtest/gtest.h>

using namespace vantorel;

namespace {

class FakeLibrary : public MbmLibrary {
public:
    bool Loaded() const override { return loaded; }
    bool Load() override {
        ++loads;
        loaded = loadable;
        return loaded;
    }
    bool Start(int& result) override {
        ++starts;
        result = startResult;
        return hasStart;
    }
    void Stop() override { ++stops; }
    // loadable decides what Load returns, hasStart what Start returns, and startResult the code
    // Start writes out.
    bool loadable = true, loaded = false, hasStart = true;
    int startResult = 1, loads = 0, starts = 0, stops = 0;
};

struct Balloons {
    std::vector<std::string> titles, texts;
    TMbmStarter::BalloonFn Fn() {
        return [this](const std::string& t, const std::string& x, bool) {
            titles.push_back(t);
            texts.push_back(x);
        };
    }
};

// A second StartMbm after success neither loads nor starts again. Suspending stops once and
// Resumed starts once more, all without a balloon.
TEST(MbmStarterTest, StartRunsOncePerProcessAndAgainAfterResume) {
    FakeLibrary lib;
    Balloons b;
    TMbmStarter starter(lib, b.Fn());
    starter.StartMbm();
    starter.StartMbm();  // a reload: loaded and started already
    EXPECT_EQ(lib.loads, 1);
    EXPECT_EQ(lib.starts, 1);
    starter.Suspending();
    EXPECT_EQ(lib.stops, 1);
    starter.Resumed();
    EXPECT_EQ(lib.starts, 2);
    EXPECT_TRUE(b.titles.empty());
}

TEST(MbmStarterTest, FailuresAreToldInBalloons) {
    {
        FakeLibrary lib;
        // A start result other than the default 1 is reported with its code in the title.
        lib.startResult = 3;
        Balloons b;
        TMbmStarter(lib, b.Fn()).StartMbm();
        ASSERT_EQ(b.titles.size(), 1u);
        EXPECT_EQ(b.titles[0], "Error starting MBM.dll (Error : 3)");
        EXPECT_EQ(b.texts[0], "Please ensure you have the latest version of Motherboard Monitor installed "
                              "(http://mbm.livewiredev.com/).");
    }
    {
        FakeLibrary lib;
        lib.loadable = false;
        Balloons b;
        TMbmStarter starter(lib, b.Fn());
        starter.StartMbm();
        ASSERT_EQ(b.titles.size(), 1u);
        EXPECT_EQ(b.titles[0], "Error loading Mbmlaunch.dll");
        EXPECT_NE(b.texts[0].find("and then reinstall Keldric Vantorel."), std::string::npos);
        // Without the library, power events do nothing; the next load tries again.
        starter.Suspending();
        starter.Resumed();
        EXPECT_EQ(lib.stops + lib.starts, 0);
        // The failed load is tried again on the next StartMbm.
        starter.StartMbm();
        EXPECT_EQ(lib.loads, 2);
    }
    {
        FakeLibrary lib;
        Balloons b;
        TMbmStarter starter(lib, b.Fn());
        starter.StartMbm();
        lib.startResult = 0;
        // A failed start after resume gets its own message instead of the start error.
        starter.Resumed();
        ASSERT_EQ(b.titles.size(), 1u);
        EXPECT_EQ(b.titles[0], "Could not reload MBM");
        EXPECT_EQ(b.texts[0], "Please restart Vantorel.");
    }
}

}  // namespace
