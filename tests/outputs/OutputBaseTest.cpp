#include "outputs/OutputBase.h"

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "model/MeterAssembly.h"
#include "graphics/ShapeHelpers.h"
#include "outputs/OutputDrawing.h"
#include "outputs/TextOutput.h"
#include "support/Regional.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

class PlainOutput : public TOutputBase {
public:
    using TOutputBase::TOutputBase;
    const char* ClassName() const override { return "TPlainOutput"; }
};

TEST(OutputBase, FetchesAtMostOncePerUpdateInterval) {
    MeterBench b;
    auto& every = b.Add<PlainOutput>("G", "Every", "UpdateInterval=0\n", {"1", "2", "3"});
    auto& slow = b.Add<PlainOutput>("G", "Slow", "UpdateInterval=5000\n", {"a", "b", "c", "d"});
    std::vector<std::string> seen;
    for (int second = 0; second <= 10; ++second) {
        EXPECT_EQ(every.GetValue(), std::to_string(std::min(second + 1, 3)));
        seen.push_back(slow.GetValue());
        b.ticks.Advance(1000);
    }
    EXPECT_EQ(b.Source(1).Fetches, 3);  // at 0, 5 and 10 s
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a", "a", "a", "a", "b", "b", "b", "b", "b", "c"}));

    // Paused: the cached source text, nothing fetched.
    SetClientPaused(true);
    b.ticks.Advance(60000);
    EXPECT_EQ(slow.GetValue(), "c");
    EXPECT_EQ(b.Source(1).Fetches, 3);
}

TEST(OutputBase, ActionSegmentsAreSplitOff) {
    MeterBench b;
    auto& out = b.Add<PlainOutput>("G", "M", "");
    struct Case {
        const char* text;
        const char* value;
        std::vector<std::string> actions;
    } cases[] = {
        {"42%r notepad.exe", "42", {"5002: notepad.exe"}},
        {"50%", "50%", {}},
        {"50% load", "50% load", {}},
        {"5%Mtest", "5", {"5003:test"}},
        {"7%ttTip%b2%fnx%dlgo% on", "7", {"5010:Tip%b2", "5004:go% on"}},
        {"%l", "", {"5001:"}},
    };
    b.Controller(0).SetAllowInput(true);
    for (const auto& c : cases) {
        b.Source(0).Values = {c.text};
        EXPECT_EQ(out.GetValue(), c.value) << c.text;
        EXPECT_EQ(b.Controller(0).Actions, c.actions) << c.text;
    }
    // Without AllowInput the segments are still removed but go nowhere.
    b.Controller(0).SetAllowInput(false);
    b.Source(0).Values = {"42%r notepad.exe"};
    EXPECT_EQ(out.GetValue(), "42");
    EXPECT_TRUE(b.Controller(0).Actions.empty());
}

TEST(OutputBase, MathsWithVariables) {
    DecimalSeparatorGuard dot('.');
    MeterBench b;
    auto& load = b.Add<PlainOutput>("CPU", "Load", "AllowMaths=1\nMathsString=CPU_LOAD*2\n", {"21"});
    EXPECT_EQ(load.GetValue(), "42");
    EXPECT_EQ(load.RawValue, "21");
    // Numeric by the numeric test, but the own variable is read with the locale separator.
    b.Source(0).Values = {"21,5"};
    EXPECT_EQ(load.GetValue(), "0");

    auto& temp = b.Add<PlainOutput>("CPU", "Temp", "", {"55"});
    auto& sum = b.Add<PlainOutput>("My Group", "Sum 1",
                                   "AllowMaths=1\nMathsString=cpu_temp + ROUND(MY_GROUP_SUM_1/3)\n",
                                   {"10"});
    (void)temp;
    EXPECT_EQ(sum.GetValue(), "58");

    auto& bad = b.Add<PlainOutput>("G", "Bad", "AllowMaths=1\nMathsString=1+NOPE\n", {"1"});
    EXPECT_EQ(bad.GetValue(), "Expected expression. Position in string: 7");
    // A maths fault reports nothing: the last message stays.
    bad.MathsString = "1/0";
    EXPECT_EQ(bad.GetValue(), "Expected expression. Position in string: 7");
    // Non-numeric values are not computed.
    b.Source(3).Values = {"n/a"};
    bad.MathsString = "";
    EXPECT_EQ(bad.GetValue(), "n/a");
}

TEST(OutputBase, TextJoinUsesFormattedTexts) {
    MeterBench b;
    b.Add<TTextOutput>("CPU", "Load", "Text=Load %v%\n", {"12"});
    b.Add<PlainOutput>("CPU", "Temp", "", {"55"});
    auto& join = b.Add<PlainOutput>("Sum", "All",
                                    "AllowMaths=1\nMathsText=1\nMathsString=CPU_LOAD+CPU_TEMP+NONE\n",
                                    {"x"});
    EXPECT_EQ(join.GetValue(), " Load 12% 55 ");
    EXPECT_EQ(join.RawValue, "x");
}

TEST(OutputBase, MathsCyclesStop) {
    MeterBench b;
    auto& a = b.Add<PlainOutput>("G", "A", "AllowMaths=1\nMathsString=G_B+1\n", {"1"});
    b.Add<PlainOutput>("G", "B", "AllowMaths=1\nMathsString=G_A+10\n", {"2"});
    auto& self = b.Add<PlainOutput>("G", "C", "AllowMaths=1\nMathsText=1\nMathsString=G_C+G_C\n",
                                    {"c"});
    // A asks B, whose maths asks A again: that inner A counts as 0.
    EXPECT_EQ(a.GetValue(), "11");
    EXPECT_EQ(self.GetValue(), " c c");
}

// Paints like the client's refresh: every meter asked once, in list order.
std::vector<std::string> Refresh(MeterBench& b) {
    BeginRefresh();
    std::vector<std::string> values;
    for (auto& meter : b.meters) values.push_back(meter->Output->GetValue());
    return values;
}

TEST(OutputBase, MathsOfOtherMetersAreWorkedOutOncePerRefresh) {
    DecimalSeparatorGuard dot('.');
    // A chain far deeper than any stack: M<i> = M<i+1> + 1.
    constexpr int kChain = 10000;
    MeterBench chain;
    for (int i = 0; i < kChain; ++i)
        chain.Add<PlainOutput>("G", "M" + std::to_string(i),
                               i + 1 < kChain ? "AllowMaths=1\nMathsString=G_M" +
                                                    std::to_string(i + 1) + "+1\n"
                                              : "",
                               {"0"});
    for (int round = 0; round < 2; ++round) {
        const auto values = Refresh(chain);
        for (int i = 0; i < kChain; i += 1111) EXPECT_EQ(values[i], std::to_string(kChain - 1 - i));
        for (int i = 0; i < kChain; ++i) ASSERT_EQ(chain.Source(i).Fetches, round + 1) << i;
    }

    // Ten meters that each add up the other nine: the first asks the second, which asks the
    // third, ...; a meter still being worked out reads as 0, so the meter asked gets
    // 1 + 1 + 2 + ... + 256 = 512. Each meter is asked for its own value and sees the cycle
    // from itself, so each is worked out once for each meter of the cycle, not factorially.
    MeterBench all;
    for (int k = 0; k < 10; ++k) {
        std::string maths = "1";
        for (int j = 0; j < 10; ++j)
            if (j != k) maths += "+G_M" + std::to_string(j);
        all.Add<PlainOutput>("G", "M" + std::to_string(k),
                             "AllowMaths=1\nMathsString=" + maths + "\n", {"5"});
    }
    const auto values = Refresh(all);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(values[k], "512") << k;
        EXPECT_EQ(all.Source(k).Fetches, 10) << k;
    }

    // A ring of thousands: past a budget of work per refresh, meters keep the value the ring
    // gave them, so the work stays linear. The first asked sees the whole ring.
    constexpr int kRing = 3000;
    MeterBench ring;
    for (int i = 0; i < kRing; ++i)
        ring.Add<PlainOutput>("G", "M" + std::to_string(i),
                              "AllowMaths=1\nMathsString=G_M" + std::to_string((i + 1) % kRing) +
                                  "+1\n",
                              {"0"});
    const auto around = Refresh(ring);
    EXPECT_EQ(around[0], std::to_string(kRing));
    int fetches = 0;
    for (int i = 0; i < kRing; ++i) {
        fetches += ring.Source(i).Fetches;
        const int v = std::stoi(around[i]);
        EXPECT_TRUE(v >= 1 && v <= kRing) << i << ": " << v;
    }
    EXPECT_LE(fetches, 16 * kRing + 1024 + kRing);
}

TEST(OutputBase, MathsCyclesSeenFromTheMeterAsked) {
    DecimalSeparatorGuard dot('.');
    MeterBench b;
    b.Add<PlainOutput>("G", "A", "AllowMaths=1\nMathsString=G_B+1\n", {"1"});
    b.Add<PlainOutput>("G", "B", "AllowMaths=1\nMathsString=G_A*2\n", {"2"});
    b.Add<PlainOutput>("G", "C", "AllowMaths=1\nMathsString=G_D+100\n", {"3"});
    b.Add<PlainOutput>("G", "D", "", {"4"});
    // A = B + 1 with B reading A as 0; B, asked itself, is A * 2 with A = 0 + 1. C and D
    // meet no cycle: D is worked out once, for C, and kept.
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(Refresh(b), (std::vector<std::string>{"1", "2", "104", "4"}));
        // Reports show what each meter was given, not what other meters' maths worked out.
        const auto* a = static_cast<TOutputBase*>(b.meters[0]->Output.get());
        EXPECT_EQ(a->LastValue, "1");
        EXPECT_EQ(b.Source(2).Fetches, round);
        EXPECT_EQ(b.Source(3).Fetches, round);
    }
}

TEST(OutputBase, AlertsLastFiringWinsAndTextReplacesValue) {
    MeterBench b;
    const std::string keys =
        "AllowAlertValue=1\nNumberOfAlertValues=2\nAlertWhen=1\nAlertValue=0\n"
        "[Output Alert 0]\nAlertWhen=0\nAlertValue=50\nAlertColor=FF00FF00\n"
        "[Output Alert 1]\nAlertWhen=0\nAlertValue=80\nAlertColor=FFFF0000\nAlertText=HOT\n";
    auto& out = b.Add<PlainOutput>("CPU", "X", keys, {"60"});
    ASSERT_EQ(out.Alerts.size(), 3u);
    EXPECT_EQ(out.Alerts[2]->AlertName, "Alert");
    EXPECT_EQ(out.GetValue(), "60");
    EXPECT_TRUE(out.AlertActive);
    EXPECT_EQ(out.CurAlertColor, 0xFF00FF00u);
    b.Source(0).Values = {"90"};
    EXPECT_EQ(out.GetValue(), "HOT");
    EXPECT_EQ(out.CurAlertColor, 0xFFFF0000u);
    EXPECT_TRUE(out.AlertTextInForce);
    b.Source(0).Values = {"10"};
    EXPECT_EQ(out.GetValue(), "10");
    EXPECT_FALSE(out.AlertActive);

    auto& off = b.Add<PlainOutput>("CPU", "Off", "AllowAlertValue=0\nAlertWhen=0\nAlertValue=1\n");
    EXPECT_TRUE(off.Alerts.empty());
}

TEST(OutputBase, BadColourEndsTheLoad) {
    MeterBench b;
    EXPECT_THROW(b.Add<PlainOutput>("G", "M", "Background=nothex\n"), LoadError);
    auto& ok = b.Add<PlainOutput>("G", "N", "Background=ff\nGridColor=80FF0000\n");
    EXPECT_EQ(ok.Background, 0x000000FFu);
    EXPECT_EQ(ok.GridColor, 0x80FF0000u);
}

TEST(OutputBase, RectangleIsRelativeToTheWindow) {
    MeterBench b;
    auto meter = std::make_unique<PlainOutput>(b.frame);
    meter->OffsetX = 100;
    meter->OffsetY = 50;
    TMemIniFile ini = TMemIniFile::FromText("[O]\nLeft=110\nTop=60\nRight=150\nBottom=64\n");
    meter->LoadFromIni(ini, "O");
    EXPECT_EQ(meter->Rect.Left, 10);
    EXPECT_EQ(meter->Rect.Top, 10);
    EXPECT_EQ(meter->Width(), 40);
    EXPECT_EQ(meter->Height(), 4);
}

TEST(OutputBase, PeakHoldsForItsDuration) {
    MeterBench b;
    auto& out = b.Add<PlainOutput>("G", "P", "ShowPeak=1\nPeakDuration=3000\n");
    const struct {
        uint32_t advance;
        long double value, peak;
    } steps[] = {{0, 50, 50}, {1000, 30, 50}, {1000, 70, 70}, {2000, 10, 70}, {1000, 20, 20}};
    for (const auto& s : steps) {
        b.ticks.Advance(s.advance);
        out.TrackPeak(s.value);
        EXPECT_EQ(out.PeakValue, s.peak);
    }
    out.PermanentPeak = true;
    b.ticks.Advance(100000);
    out.TrackPeak(5);
    EXPECT_EQ(out.PeakValue, 20);
}

// Background and border share one rectangle: columns Left .. Right - 1, rows Top .. Bottom - 1.
// Rings go on while i < Width / 2 and i < Height / 2 taken exactly, so odd sizes get their
// middle ring.
TEST(OutputBase, BackgroundCoversExactlyTheBorderRectangle) {
    constexpr TColor32 kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;
    struct Case {
        std::string rect;
        int borderWidth;
        int rings; // expected rings, from the outside
    } cases[] = {
        {"Left=10\nTop=10\nRight=30\nBottom=20\n", 1, 1},
        {"Left=10\nTop=10\nRight=30\nBottom=15\n", 10, 3}, // height 5: rings 0, 1, 2
        {"Left=10\nTop=10\nRight=17\nBottom=30\n", 10, 4}, // width 7: rings 0 .. 3
        {"Left=10\nTop=10\nRight=30\nBottom=14\n", 3, 2},  // height 4: rings 0 and 1
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(40, 40);
        auto& out = b.Add<PlainOutput>(
            "G", "B",
            c.rect + "AddBackground=1\nBackground=FF0000FF\nAddBorder=1\nBorderColor=FF00FF00\n" +
                "BorderWidth=" + std::to_string(c.borderWidth) + "\n");
        const auto r = out.RoundedRect();
        auto inside = [&](int x, int y, int inset) {
            return x >= r.Left + inset && x < r.Right - inset && y >= r.Top + inset &&
                   y < r.Bottom - inset;
        };
        out.Paint();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(b.frame.Pixel(x, y), inside(x, y, 0) ? kBlue : 0u)
                    << c.rect << "background at " << x << "," << y;
        out.DrawBorder();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const TColor32 want = !inside(x, y, 0)        ? 0u
                                      : inside(x, y, c.rings) ? kBlue
                                                              : kGreen;
                ASSERT_EQ(b.frame.Pixel(x, y), want) << c.rect << "border at " << x << "," << y;
            }
    }
}

// Extreme keys load and paint within the surface, without overflow, in bounded time.
TEST(OutputBase, HostileGeometryPaintsWithinTheSurface) {
    const char* cases[] = {
        "Left=-2147483648\nTop=-2147483648\nRight=2147483647\nBottom=2147483647\n"
        "AddBackground=1\nBackground=FF0000FF\nAddBorder=1\nBorderColor=FF00FF00\n"
        "BorderWidth=2000000000\nGrid=1\nGridX=1\nGridY=1\n",
        "Left=-2147483648\nTop=-2147483648\nRight=2147483647\nBottom=2147483647\n"
        "Grid=1\nGridX=2147483647\nGridY=2147483647\nAddBorder=1\nBorderColor=FF00FF00\n",
        "Left=2147483647\nTop=2147483647\nRight=-2147483648\nBottom=-2147483648\n"
        "AddBackground=1\nBackground=FF0000FF\nAddBorder=1\nBorderWidth=-5\n",
    };
    for (const char* keys : cases) {
        MeterBench b;
        b.frame.SetSize(40, 30);
        auto meter = std::make_unique<PlainOutput>(b.frame);
        meter->OffsetX = -2147483647;
        meter->OffsetY = 2147483647;
        TMemIniFile ini = TMemIniFile::FromText(std::string("[O]\n") + keys);
        meter->LoadFromIni(ini, "O");
        meter->Draw();

        PlainOutput plain(b.frame);
        plain.LoadFromIni(ini, "O");
        plain.Draw();
        EXPECT_LE(plain.Width(), 2 * kMaxCoordinate) << keys;
    }
    // A border of 2e9 rings round a rectangle far larger than the surface: the rings that
    // cross the surface are drawn, and the surface is covered.
    MeterBench b;
    b.frame.SetSize(40, 30);
    auto& out = b.Add<PlainOutput>(
        "G", "R",
        "Left=-1000000\nTop=-1000000\nRight=1000000\nBottom=1000000\nAddBorder=1\n"
        "BorderColor=FF00FF00\nBorderWidth=2000000000\n");
    out.DrawBorder();
    EXPECT_EQ(Drawn(b.frame), 40 * 30);
}

}  // namespace

// An output's background is the aliased fill of its rectangle path, pixel for pixel, wherever
// it lies on the surface and however the surface combines.
TEST(OutputBackground, IsTheAliasedFillOfItsRectangle) {
    struct Case {
        int x1, y1, x2, y2;
    } rects[] = {{2, 3, 20, 9},  {0, 0, 24, 16}, {-5, -4, 6, 5}, {18, 10, 40, 30},
                 {5, 5, 6, 6},   {7, 2, 7, 9},   {9, 9, 3, 12},  {-10, -10, -2, 4},
                 {30, 1, 40, 5}, {1, 15, 23, 16}};
    for (const TCombineMode mode : {cmMerge, cmBlend}) {
        for (const TColor32 color : {0xFF204080u, 0x80FFFFFFu, 0x00FF0000u, 0x40000000u}) {
            for (const Case& r : rects) {
                TBitmap32 fast(24, 16), path(24, 16);
                for (int i = 0; i < 24 * 16; ++i)
                    fast.Bits()[i] = path.Bits()[i] = 0x30102030u + TColor32(i) * 0x01030507u;
                fast.CombineMode = path.CombineMode = mode;
                FillOutputBackground(fast, r.x1, r.y1, r.x2, r.y2, color);
                DrawRoundedRect(path, FixedRect(TRect{r.x1, r.y1, r.x2, r.y2}), 0, 4, color);
                EXPECT_TRUE(std::equal(fast.Bits(), fast.Bits() + 24 * 16, path.Bits()))
                    << r.x1 << "," << r.y1 << " - " << r.x2 << "," << r.y2 << " colour "
                    << std::hex << color << " mode " << int(mode);
            }
        }
    }
}
