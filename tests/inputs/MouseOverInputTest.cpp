/*
 * Tests TMouseOverInput, which fades a meter in while the cursor is over it and out again when the
 * cursor leaves. The fixture replaces the sleep between fade steps with a hook that records each
 * delay, so a fade runs instantly and its timing can be checked. Entering raises FadeLevel to 255
 * in 51 painted steps and leaving lowers it to 0 in as many. StepDelay derives each step's delay
 * from FadeTime.
 */
#include "inputs/MouseOverInput.h"

#include <gtest/gtest.h>

#include "InputTestSupport.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

struct MouseOverTest : ::testing::Test {
    MouseOverTest() {
        // Each step's delay is recorded instead of being slept.
        SetInputSleep([this](int ms) { sleeps.push_back(ms); });
    }
    TMouseOverInput& Load(const std::string& keys) {
        b.Load("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
               "Type=TMouseOverInput\nAction=5010\nState=0\n" +
               keys);
        return static_cast<TMouseOverInput&>(*b.Controller().FindInput(5010));
    }
    InputBench b;
    std::vector<int> sleeps;
};

TEST_F(MouseOverTest, FadesUpOverTheMeterAndDownOffIt) {
    TMouseOverInput& in = Load("FadeTime=1000\n");
    EXPECT_TRUE(in.State); // State is not read: always enabled
    // Off the meter before ever being on it: nothing.
    EXPECT_EQ(b.Controller().DispatchEvent(5011, 0, 0, ""), 0);
    EXPECT_EQ(b.Output().Paints, 0);

    EXPECT_EQ(b.Controller().DispatchEvent(5010, 0, 0, ""), 0);
    EXPECT_EQ(in.FadeLevel, 255);
    EXPECT_EQ(in.FadeState, 5010);
    EXPECT_EQ(b.Output().Paints, 51);
    EXPECT_EQ(sleeps, std::vector<int>(51, 20)); // 1000 / 51 = 19.6

    // Already at the top: returns at once.
    b.Controller().DispatchEvent(5010, 0, 0, "");
    EXPECT_EQ(b.Output().Paints, 51);

    b.Controller().DispatchEvent(5011, 0, 0, "");
    EXPECT_EQ(in.FadeLevel, 0);
    EXPECT_EQ(in.FadeState, 5011);
    EXPECT_EQ(b.Output().Paints, 102);
    EXPECT_EQ(b.Source().Fetches, 0); // result 0: no re-read
}

TEST_F(MouseOverTest, StepDelay) {
    struct Case {
        int fadeTime, delay;
    } cases[] = {{1000, 20}, {0, 0},  {25, 0},   {26, 1},          {51, 1},
                 {76, 1},    {77, 2}, {-500, 0}, {2000000000, 98}}; // damaged values stay bounded
    for (const auto& c : cases) {
        TMouseOverInput in;
        in.FadeTime = c.fadeTime;
        EXPECT_EQ(in.StepDelay(), c.delay) << c.fadeTime;
    }
    TMouseOverInput& in = Load("FadeTime=0\n");
    b.Controller().DispatchEvent(5010, 0, 0, "");
    EXPECT_EQ(sleeps, std::vector<int>(51, 0));
    EXPECT_EQ(in.FadeLevel, 255);
}

TEST_F(MouseOverTest, KeysAndClone) {
    TMouseOverInput& in = Load("FadeTime=300\n");
    TMemIniFile out;
    in.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(), TMemIniFile::FromText("[S]\nFadeTime=300\n").GetText());
    auto copy = in.Clone();
    EXPECT_EQ(static_cast<TMouseOverInput&>(*copy).FadeTime, 300);
    // The copy keeps FadeTime but starts at level 0.
    EXPECT_EQ(static_cast<TMouseOverInput&>(*copy).FadeLevel, 0);
}

} // namespace
