/*
 * Tests of the progress bar output: each test builds a meter on a MeterBench from key text, paints
 * it onto the bench's frame and reads the pixels back with the Along, Drawn and Pixel helpers. The
 * cases cover how far the bar fills for a value, split gaps, colour ramps, gradient shading,
 * background and alert colours, the raised bevel, the peak marker, degenerate settings, cloning, a
 * full program render and the drawing key. With Left and Top unset the bar starts at column and
 * row 0, as every expected range shows.
 */
#include "outputs/ProgressbarOutput.h"

#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "OutputTestSupport.h"
#include "support/Regional.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

constexpr TColor32 kGreen = 0xFF00FF00;
constexpr TColor32 kBlue = 0xFF0000FF;

// Right=101 spans columns 0 to 100, so with Max=100 a value v fills columns 0 to v, 51 columns for
// 50; Bottom=5 gives the five lines the tests walk across, and Position=1 turns the same shape
// upright.
const char* kHorizontal = "Right=101\nBottom=5\nMin=0\nMax=100\n";
const char* kVertical = "Right=5\nBottom=101\nMin=0\nMax=100\nPosition=1\n";

// Each case lists the columns (horizontal) or rows (vertical) that hold Color1 on every line
// across the bar. A vertical bar fills from the bottom, so 50 fills rows 50 to 100, and Reversed
// flips either direction; with Max=1 the value 0.7 is cut to 0 and fills nothing.
TEST(ProgressbarOutput, FilledColumnsAndRows) {
    DecimalSeparatorGuard dot('.');
    struct Case {
        const char* shape;
        const char* keys;
        const char* value;
        std::vector<int> filled;
    } cases[] = {
        {kHorizontal, "", "50", Range(0, 50)},
        {kHorizontal, "", "100", Range(0, 100)},
        {kHorizontal, "", "150", Range(0, 100)},
        {kHorizontal, "", "0", {}},
        {kHorizontal, "", "-5", {}},
        {kHorizontal, "", "n/a", {}},
        {kHorizontal, "", "50.9", Range(0, 50)}, // the bar value is a whole number
        {kHorizontal, "Reversed=1\n", "50", Range(50, 100)},
        {kHorizontal, "Max=1\n", "0.7", {}},
        {kHorizontal, "Max=1\n", "1", Range(0, 100)},
        {kVertical, "", "50", Range(50, 100)},
        {kVertical, "Reversed=1\n", "50", Range(0, 50)},
        {kVertical, "", "100", Range(0, 100)},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 120);
        // Compares pointers, which works because every case's shape is one of the two constants
        // above.
        const bool horizontal = c.shape == kHorizontal;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B", std::string(c.shape) + "Color1=FF00FF00\n" + c.keys, {c.value});
        out.Paint();
        for (int across = 0; across < 5; ++across)
            EXPECT_EQ(Along(b.frame, horizontal, across, kGreen), c.filled)
                << c.shape << c.keys << c.value << " line " << across;
        // Nothing else may be painted: with no background key, only the filled cells count, five
        // lines of them.
        EXPECT_EQ(Drawn(b.frame), int(c.filled.size()) * 5) << c.keys << c.value;
    }
}

// SplitByPercent makes the spacing a share of the length: 10 % of 200 gives a gap every 20
// columns.
TEST(ProgressbarOutput, SplitsLeaveOneColumnGaps) {
    struct Case {
        const char* keys;
        int length;
        int every; // a gap at every column k with (k + 1) a multiple of this; 0 for none
    } cases[] = {
        {"SplitSpacing=5\n", 200, 5},
        {"SplitSpacing=5\nMultiSplits=0\n", 200, 0},
        {"SplitSpacing=0\n", 200, 0}, // no gaps rather than a division by zero
        {"SplitByPercent=1\nSplitSpacing=10\n", 200, 20},
        {"SplitByPercent=1\nSplitSpacing=10\n", 15, 2}, // 1 pixel, raised to 2
        {"SplitSpacing=5\nDoGradient=1\n", 200, 0},     // the gradient has no gaps
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B", "Right=" + std::to_string(c.length) + "\nBottom=3\nMax=100\n" + c.keys,
            {"100"});
        out.Paint();
        std::vector<int> gaps, expected;
        for (int k = 0; k < c.length; ++k) {
            // Row 1 is the middle of the three-row bar; the value is 100, so every column that is
            // not a gap is filled.
            if (b.frame.Pixel(k, 1) == 0) gaps.push_back(k);
            if (c.every && (k + 1) % c.every == 0) expected.push_back(k);
        }
        EXPECT_EQ(gaps, expected) << c.keys << c.length;
        // Column `length` lies just past Right and must stay clear even when gaps are drawn.
        EXPECT_EQ(b.frame.Pixel(c.length, 1), 0u) << c.keys;
    }
}

// With MultiColor the colour runs from Color1 at column 0 to Color2 at column 100 across the whole
// bar, not just the filled part: value 50 gives column 50 the same colour as value 100 does. At
// column 25 red is 255 × 25 / 100 = 63.75, which becomes 0x40, and blue becomes 0xBF.
TEST(ProgressbarOutput, ColourRampSpansTheWholeBar) {
    struct Case {
        const char* value;
        int column;
        TColor32 color;
    } cases[] = {
        {"100", 0, 0xFF0000FF},  {"100", 100, 0xFFFF0000},
        {"100", 25, 0xFF4000BF}, {"100", 50, 0xFF800080}, // 127.5 rounds to even
        {"50", 50, 0xFF800080},  {"50", 51, 0},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B", std::string(kHorizontal) + "MultiColor=1\nColor1=FF0000FF\nColor2=FFFF0000\n",
            {c.value});
        out.Paint();
        EXPECT_EQ(b.frame.Pixel(c.column, 2), c.color) << c.value << " column " << c.column;
    }
}

TEST(ProgressbarOutput, GradientShadesAcrossTheBar) {
    // D = 4, Gradient 64: lines lightened by 32, 16, 0 and -16.
    const TColor32 shades[] = {0xFFA0A0A0, 0xFF909090, 0xFF808080, 0xFF707070};
    struct Case {
        const char* keys;
        bool horizontal;
        std::vector<int> filled;
    } cases[] = {
        {"Right=101\nBottom=4\n", true, Range(0, 50)},
        {"Right=101\nBottom=4\nReversed=1\n", true, Range(50, 100)},
        // Vertical: down to the row just below the rectangle.
        {"Right=4\nBottom=101\nPosition=1\n", false, Range(50, 101)},
        {"Right=4\nBottom=101\nPosition=1\nReversed=1\n", false, Range(0, 50)},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 120);
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B", std::string("Max=100\nDoGradient=1\nColor1=FF808080\nGradient=64\n") + c.keys,
            {"50"});
        out.Paint();
        // Each line must hold its own shade over exactly the filled range, and the Drawn check
        // below rules out any other pixel.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(Along(b.frame, c.horizontal, j, shades[j]), c.filled) << c.keys << j;
        EXPECT_EQ(Drawn(b.frame), 4 * int(c.filled.size())) << c.keys;
    }
}

// BGColor covers the unfilled part. With AlertWhen=0 the alert fires for 30, which is above 20,
// but not for 10. While it fires, the filled part takes AlertColor and, under MultiColor, the ramp
// runs from AlertColor to AlertColor2.
TEST(ProgressbarOutput, BackgroundAndAlertColours) {
    const std::string alert = "AllowAlertValue=1\nAlertWhen=0\nAlertValue=20\nAlertColor=FF0000FF\n"
                              "AlertColor2=FFFFFF00\n";
    struct Case {
        std::string keys;
        const char* value;
        int column;
        TColor32 color;
    } cases[] = {
        {"", "30", 10, kGreen},
        {"", "30", 80, 0x55000000},
        {"", "10", 80, 0x55000000},
        {alert, "30", 10, kBlue},
        {alert, "30", 80, 0xFF000000}, // the alert colour's alpha
        {alert, "10", 80, 0x55000000}, // not firing
        {alert + "MultiColor=1\n", "100", 0, kBlue},
        {alert + "MultiColor=1\n", "100", 100, 0xFFFFFF00},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B",
            std::string(kHorizontal) + "AllowBGColor=1\nBGColor=55000000\nColor1=FF00FF00\n" +
                c.keys,
            {c.value});
        out.Paint();
        EXPECT_EQ(b.frame.Pixel(c.column, 2), c.color) << c.keys << c.value << " " << c.column;
        // Column 101 is outside the rectangle, so neither the background nor the bar reaches it.
        EXPECT_EQ(b.frame.Pixel(101, 2), 0u);
    }
}

// The bevel lies only on the filled part at value 50. Its light edge (top row or left column) is
// lightened, so red rises above 100 while green stays 255; its dark edge (bottom row or right
// column) keeps red at 0 with green below 255. The middle keeps plain Color1.
TEST(ProgressbarOutput, RaisedBevelCoversTheFilledPart) {
    struct Case {
        const char* keys;
        int lightX, lightY; // top row or left column of the bevel
        int darkX, darkY;   // bottom row or right column
        int plainX, plainY; // bar without bevel
        int emptyX, emptyY;
    } cases[] = {
        {"Right=101\nBottom=10\n", 0, 5, 50, 5, 25, 5, 51, 0},
        {"Right=101\nBottom=10\n", 25, 0, 25, 9, 49, 5, 51, 9},
        {"Right=101\nBottom=10\nReversed=1\n", 50, 5, 100, 5, 75, 5, 49, 0},
        {"Right=10\nBottom=101\nPosition=1\n", 5, 50, 5, 100, 5, 75, 5, 49},
        // Reversed vertical: the bevel stops one row short of the bar's last row.
        {"Right=10\nBottom=101\nPosition=1\nReversed=1\n", 5, 0, 5, 49, 5, 50, 5, 51},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 120);
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B", std::string("Max=100\nShowRaised=1\nColor1=FF00FF00\n") + c.keys, {"50"});
        out.Paint();
        const TColor32 light = b.frame.Pixel(c.lightX, c.lightY);
        const TColor32 dark = b.frame.Pixel(c.darkX, c.darkY);
        EXPECT_GT(RedComponent(light), 100) << c.keys;
        EXPECT_EQ(GreenComponent(light), 255) << c.keys;
        EXPECT_LT(GreenComponent(dark), 255) << c.keys;
        EXPECT_EQ(RedComponent(dark), 0) << c.keys;
        EXPECT_EQ(b.frame.Pixel(c.plainX, c.plainY), kGreen) << c.keys;
        EXPECT_EQ(b.frame.Pixel(c.emptyX, c.emptyY), 0u) << c.keys;
    }
}

// The source gives 80 and then `last`, and one value is fetched per paint. The first paint records
// a peak of 80; the second, on a cleared frame, draws `last` with the peak marker. The marker is
// at column 80, or at 100 − 80 = 20 where the bar grows from the other end, and it appears even
// when the bar is empty.
TEST(ProgressbarOutput, PeakMarker) {
    struct Case {
        const char* shape;
        const char* keys;
        const char* last;
        int marker;
        std::vector<int> bar;
    } cases[] = {
        {kHorizontal, "", "30", 80, Range(0, 30)},
        {kHorizontal, "Reversed=1\n", "30", 20, Range(70, 100)},
        {kHorizontal, "", "0", 80, {}},
        {kHorizontal, "", "n/a", 80, {}},
        {kVertical, "", "30", 20, Range(70, 100)},
        {kVertical, "Reversed=1\n", "30", 80, Range(0, 30)},
    };
    for (const auto& c : cases) {
        MeterBench b;
        b.frame.SetSize(120, 120);
        const bool horizontal = c.shape == kHorizontal;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B",
            std::string(c.shape) + "Color1=FF00FF00\nShowPeak=1\nPeakColor=FF0000FF\n" + c.keys,
            {"80", c.last});
        out.Paint();
        b.frame.Clear(0);
        out.Paint();
        for (int across = 0; across < 5; ++across) {
            EXPECT_EQ(Along(b.frame, horizontal, across, kBlue), std::vector<int>{c.marker})
                << c.shape << c.keys << c.last;
            std::vector<int> bar = c.bar;
            // Drops the marker's cell from the expected green run in case it falls inside the bar.
            std::erase(bar, c.marker);
            EXPECT_EQ(Along(b.frame, horizontal, across, kGreen), bar) << c.keys << c.last;
        }
    }
}

// An empty range, a reversed range, a Position other than 0 or 1, and a span of 2e308, which is
// larger than any double can hold. Each must leave the 50 × 10 rectangle covered by the background
// alone, with the peak, bevel and ramp all absent.
TEST(ProgressbarOutput, DegenerateSettingsDrawOnlyTheBackground) {
    const char* cases[] = {
        "Min=50\nMax=50\n",
        "Min=60\nMax=50\n",
        "Max=100\nPosition=2\n",
        "Min=-1e308\nMax=1e308\n",
    };
    for (const char* keys : cases) {
        MeterBench b;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B",
            std::string("Right=50\nBottom=10\nAllowBGColor=1\nBGColor=55000000\nShowPeak=1\n"
                        "ShowRaised=1\nMultiColor=1\n") +
                keys,
            {"55"});
        out.Paint();
        EXPECT_EQ(Drawn(b.frame), 50 * 10) << keys;
        EXPECT_EQ(b.frame.Pixel(20, 5), 0x55000000u) << keys;
    }

    // A bar far longer than the surface costs no more than the surface.
    for (const char* keys : {"", "Reversed=1\n", "DoGradient=1\n", "Position=1\nDoGradient=1\n"}) {
        MeterBench b;
        auto& out = b.Add<TProgressbarOutput>(
            "G", "B",
            std::string("Left=-1000000000\nTop=-1000000000\nRight=1000000000\n"
                        "Bottom=1000000000\nMax=100\nShowPeak=1\nShowRaised=1\n") +
                keys,
            {"60"});
        out.Paint();
        EXPECT_GT(Drawn(b.frame), 0) << keys;
    }
}

TEST(ProgressbarOutput, CloneKeepsEverySetting) {
    MeterBench b;
    auto& out = b.Add<TProgressbarOutput>(
        "G", "B",
        "Left=3\nTop=4\nRight=50\nBottom=40\nColor1=11223344\nColor2=55667788\n"
        "BGColor=99AABBCC\nMin=-5.5\nMax=99\nPosition=1\nMultiColor=1\nMultiSplits=0\n"
        "AllowBGColor=1\nSplitSpacing=7\nSplitByPercent=1\nReversed=1\nDoGradient=1\n"
        "Gradient=20\nShowRaised=1\n");
    // The clone is checked through its saved INI text, so any key the copy loses or alters shows
    // up as a text difference.
    auto copy = out.Clone();
    TMemIniFile a, c;
    out.SaveToIni(a, "Output");
    copy->SaveToIni(c, "Output");
    EXPECT_EQ(a.GetText(), c.GetText());
    EXPECT_NE(a.GetText().find("Type=TProgressbarOutput"), std::string::npos);
    EXPECT_EQ(copy->SplitSpacing, 7);
    EXPECT_EQ(copy->Gradient, 20);
}

// Runs the program on a config file for a fixed time. The printed values report 10 for the bar, so
// the PNG must hold green in columns 0 to 10 and nothing at column 11.
TEST(ProgressbarOutput, RendersInTheProgram) {
    TempFolder dir;
    const std::string config =
        dir.Write("Configs/bar.ini",
                  "[Project]\nWidth=110\nHeight=10\n"
                  "[Source 0]\nType=TDateTimeCollector\nConfig=s\n"
                  "[Output 0]\nType=TProgressbarOutput\nLeft=0\nTop=0\nRight=101\nBottom=5\nMin=0\n"
                  "Max=100\nColor1=FF00FF00\n[Meter 0]\nName=Seconds\n");
    const std::string png = dir / "out.png";
    RunResult r =
        RunVantorel({"--render", config, "--now", "2026-01-01 00:00:10", "--values", "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(R"("type":"TProgressbarOutput","value":"10")"), std::string::npos)
        << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    EXPECT_EQ(img.At(0, 0), kGreen);
    EXPECT_EQ(img.At(10, 4), kGreen);
    EXPECT_EQ(img.At(11, 0), 0u);
}

// The bar draws the value cut to a whole number, so its drawing key follows that number: a
// value that moves within it keeps the bar's pixels, one that crosses it does not.
TEST(ProgressbarOutput, DrawingKeyFollowsTheWholeNumberShown) {
    // BeginRefresh before each DrawingKey call gives one fetch per call. 50.1 and 50.8 both cut to
    // 50 and share a key, 51 changes it, and n/a, which fills nothing, changes it again.
    DecimalSeparatorGuard dot('.');
    MeterBench b;
    auto& out = b.Add<TProgressbarOutput>("G", "B", kHorizontal, {"50.1", "50.8", "51", "n/a"});
    std::vector<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        BeginRefresh();
        std::string key;
        ASSERT_TRUE(out.DrawingKey(key));
        keys.push_back(key);
    }
    EXPECT_EQ(b.Source(0).Fetches, 4);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_NE(keys[2], keys[3]);
}

} // namespace
