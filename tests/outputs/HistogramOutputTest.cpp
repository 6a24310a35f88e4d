/*
 * Tests THistogramOutput the same way: ini keys and scripted values go into a MeterBench, the
 * output is painted, and pixels along one row or column are compared by colour through Along. The
 * cases cover bar widths and gaps, how far a bar reaches for a given value, the peak marker, alert
 * colouring and stored samples. They also cover moving averages, degenerate settings, cloning and
 * a full program render.
 */
#include "outputs/HistogramOutput.h"

#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "OutputTestSupport.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

// Bars are expected in white, since no test here sets Color; peak and alert markers use the blue
// written into PeakColor and AlertColor.
constexpr TColor32 kWhite = 0xFFFFFFFF;
constexpr TColor32 kBlue = 0xFF0000FF;

// HistoryLength 40 over 120 columns gives each slot 3 columns, a 2-column bar and a 1-column gap,
// and Spacing=0 closes the gap. With only 3 samples, the newest three slots (columns 111..119) are
// drawn, or the first three when Reversed.
TEST(HistogramOutput, BarWidthsAndGaps) {
    std::vector<int> everyThird; // 40 bars of 2 pixels and a gap in 120 pixels
    for (int x = 0; x < 120; ++x)
        if (x % 3 != 2) everyThird.push_back(x);
    struct Case {
        const char* keys;
        int samples;
        bool alongX;
        std::vector<int> drawn;
    } cases[] = {
        {"", 40, true, everyThird},
        {"Spacing=0\n", 40, true, Range(0, 119)},
        // Fewer samples than bars: only the newest slots show.
        {"", 3, true, {111, 112, 114, 115, 117, 118}},
        {"Spacing=0\n", 3, true, Range(111, 119)},
        {"Reversed=1\n", 3, true, {1, 2, 4, 5, 7, 8}},
        {"Reversed=1\nSpacing=0\n", 3, true, Range(0, 8)},
        {"Position=0\nRight=10\nBottom=120\n", 3, false, {111, 112, 114, 115, 117, 118}},
        {"Position=0\nRight=10\nBottom=120\nReversed=1\n", 3, false, {1, 2, 4, 5, 7, 8}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        // Enlarged to 130x130 so the vertical cases' 120-pixel rectangle fits on the surface.
        b.frame.SetSize(130, 130);
        auto& out = b.Add<THistogramOutput>(
            "G", "H", std::string("Right=120\nBottom=10\nHistoryLength=40\n") + c.keys, {"100"});
        PaintTimes(out, c.samples);
        // The bottom row (bars standing on it) or the left column (bars starting there).
        EXPECT_EQ(Along(b.frame, c.alongX, c.alongX ? 9 : 0, kWhite), c.drawn)
            << c.keys << c.samples;
    }
}

// Each value's bar is read down column 5, or along row 5 for Position=0. For example, 50 with B =
// 51 gives trunc(51 - 25 - 1) = 25, so rows 25..50; -1 and "n/a" leave no bar.
TEST(HistogramOutput, BarExtentAlongTheValue) {
    struct Case {
        const char* keys;
        const char* value;
        std::vector<int> extent;
    } cases[] = {
        // Position 1, H = 51: rows from trunc(B - 50 f - 1) to the bottom edge.
        {"Right=10\nBottom=51\n", "100", Range(0, 50)},
        {"Right=10\nBottom=51\n", "150", Range(0, 50)},
        {"Right=10\nBottom=51\n", "50", Range(25, 50)},
        {"Right=10\nBottom=51\n", "0", {50}},
        {"Right=10\nBottom=51\n", "-1", {}},
        {"Right=10\nBottom=51\n", "n/a", {}},
        // Inverted: from the top to trunc(52 f + 1), two rows past the bottom at Max.
        {"Right=10\nBottom=51\nInverted=1\n", "100", Range(0, 52)},
        {"Right=10\nBottom=51\nInverted=1\n", "50", Range(0, 26)},
        // Bars from the left edge, W = 51: to trunc(52 f + 1), two past the right edge.
        {"Right=51\nBottom=10\nPosition=0\n", "100", Range(0, 52)},
        {"Right=51\nBottom=10\nPosition=0\n", "50", Range(0, 26)},
        {"Right=51\nBottom=10\nPosition=0\n", "0", {0}},
        {"Right=51\nBottom=10\nPosition=0\nInverted=1\n", "100", Range(0, 50)},
        {"Right=51\nBottom=10\nPosition=0\nInverted=1\n", "50", Range(25, 50)},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<THistogramOutput>(
            "G", "H", std::string("HistoryLength=1\nSpacing=0\n") + c.keys, {c.value});
        out.Paint();
        // Position=0 lays bars along x, so the extent is read along row 5 instead of column 5.
        const bool bottom = std::string(c.keys).find("Position=0") == std::string::npos;
        EXPECT_EQ(Along(b.frame, !bottom, 5, kWhite), c.extent) << c.keys << c.value;
        // Total lit pixels must equal the 10-pixel bar width times the extent, so nothing is drawn
        // elsewhere.
        EXPECT_EQ(Drawn(b.frame), 10 * int(c.extent.size())) << c.keys << c.value;
    }
}

// A single sample sets the peak, and the blue marker must cover the full 10-pixel bar width on the
// row or column derived from p.
TEST(HistogramOutput, PeakLine) {
    struct Case {
        const char* keys;
        const char* value;
        bool alongX; // the line runs along x
        int at;
    } cases[] = {
        // p = trunc(50 * 0.5) = 25.
        {"Right=10\nBottom=51\n", "50", true, 51 - 25 - 2},
        {"Right=10\nBottom=51\nInverted=1\n", "50", true, 25 + 1},
        {"Right=51\nBottom=10\nPosition=0\n", "50", false, 25 + 1},
        {"Right=51\nBottom=10\nPosition=0\nInverted=1\n", "50", false, 51 - 25 - 2},
        // A peak above Max lies outside the rectangle: p = 75, above its top row 40.
        {"Top=40\nRight=10\nBottom=91\n", "150", true, 40 + 51 - 75 - 2},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<THistogramOutput>(
            "G", "H",
            std::string("HistoryLength=1\nSpacing=0\nShowPeak=1\nPeakColor=FF0000FF\n") + c.keys,
            {c.value});
        out.Paint();
        // The peak equals the raw sample, even 150 above Max.
        EXPECT_EQ(out.PeakValue, std::stod(c.value));
        EXPECT_EQ(Along(b.frame, c.alongX, c.at, kBlue), Range(0, 9)) << c.keys;
    }
}

// Four 10-column slots with no gap: the two 90s fire the alert and turn columns 10..29 blue, while
// the 50s stay white.
TEST(HistogramOutput, BarsOfFiringSamplesTakeTheAlertColour) {
    MeterBench b;
    auto& out = b.Add<THistogramOutput>(
        "G", "H",
        "Right=40\nBottom=10\nHistoryLength=4\nSpacing=0\n"
        "AllowAlertValue=1\nAlertWhen=0\nAlertValue=80\nAlertColor=FF0000FF\n",
        {"50", "90", "90", "50"});
    PaintTimes(out, 4);
    EXPECT_EQ(
        Along(b.frame, true, 9, kWhite),
        (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}));
    EXPECT_EQ(Along(b.frame, true, 9, kBlue), Range(10, 29));
}

TEST(HistogramOutput, SamplesKeepTheirValueAndNonNumbersLeaveGaps) {
    MeterBench b;
    auto& out = b.Add<THistogramOutput>("G", "H",
                                        "Right=30\nBottom=10\nHistoryLength=4\nSpacing=0\nMin=10\n",
                                        {"50", "n/a", "150", "5"});
    PaintTimes(out, 4);
    // Stored samples keep values outside Min..Max, 150 and 5, while "n/a" becomes 9, one below Min
    // 10.
    EXPECT_EQ(out.Samples(), (std::vector<double>{50, 9, 150, 5}));
    // Slot 1 is empty and slot 3 lies below Min.
    EXPECT_EQ(Along(b.frame, true, 9, kWhite),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 15, 16, 17, 18, 19, 20, 21}));
}

// Span 4: each average is the sum of up to four newest samples over 4, e.g. (10+20)/4 = 7.5 and
// (20+30+40+50)/4 = 35.
TEST(HistogramOutput, MovingAverageDividesByTheSpan) {
    MeterBench b;
    auto& out = b.Add<THistogramOutput>("G", "H",
                                        "HistoryLength=10\nMovingAverage=1\nMovingAverageSpan=4\n",
                                        {"10", "20", "30", "40", "50"});
    std::vector<double> got;
    for (int i = 0; i < 5; ++i) {
        out.Paint();
        got.push_back(out.Averages().back());
    }
    EXPECT_EQ(got, (std::vector<double>{2.5, 7.5, 15, 25, 35}));
}

// As in the graph test, but with a negative span and a first value, 1e400, beyond double's range.
// The capped huge length draws nothing because each slot becomes narrower than its gap.
TEST(HistogramOutput, DegenerateSettingsDrawNothingAndNeverFail) {
    struct Case {
        const char* keys;
        int length;
        bool drawn;
    } cases[] = {
        {"Min=50\nMax=50\nShowPeak=1\n", 40, false},
        {"Min=60\nMax=50\nShowPeak=1\n", 40, false},
        {"Min=-1e308\nMax=1e308\n", 40, false},
        {"HistoryLength=-1\n", 0, false},
        {"Right=0\nShowPeak=1\n", 40, false},
        // Bars narrower than their gap vanish.
        {"HistoryLength=2000000000\n", THistogramOutput::kMaxHistoryLength, false},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<THistogramOutput>(
            "G", "H",
            std::string("Right=50\nBottom=20\nMovingAverage=1\nMovingAverageSpan=-3\n") + c.keys,
            {"1e400", "55"});
        PaintTimes(out, 3);
        EXPECT_EQ(out.HistoryLength(), c.length) << c.keys;
        EXPECT_EQ(Drawn(b.frame) > 0, c.drawn) << c.keys;
    }

    // Wild values and a rectangle far larger than the surface.
    MeterBench big;
    // Values beyond both ends of double's range on a rectangle far larger than the surface must
    // still light some pixels without failing.
    auto& wide = big.Add<THistogramOutput>(
        "G", "H",
        "Left=-1000000000\nTop=-1000000000\nRight=1000000000\nBottom=1000000000\n"
        "HistoryLength=3\nShowPeak=1\n",
        {"-1e400", "1e300", "50"});
    PaintTimes(wide, 3);
    EXPECT_GT(Drawn(big.frame), 0);
}

TEST(HistogramOutput, CloneKeepsEverySetting) {
    MeterBench b;
    auto& out = b.Add<THistogramOutput>(
        "G", "H",
        "Left=3\nTop=4\nRight=50\nBottom=40\nMin=-5.5\nMax=99\nMovingAverage=1\n"
        "MovingAverageSpan=7\nHistoryLength=33\nPosition=0\nColor=11223344\nSpacing=0\n"
        "Inverted=1\nReversed=1\n");
    // The clone must save the same ini text as the original, and Spacing=0 must survive as false.
    auto copy = out.Clone();
    TMemIniFile a, c;
    out.SaveToIni(a, "Output");
    copy->SaveToIni(c, "Output");
    EXPECT_EQ(a.GetText(), c.GetText());
    EXPECT_NE(a.GetText().find("Type=THistogramOutput"), std::string::npos);
    EXPECT_EQ(copy->HistoryLength(), 33);
    EXPECT_FALSE(copy->Spacing);
}

// 30 columns over 3 slots gives 10 columns each, 9 of bar and 1 of gap; with Max 10 over 11 rows,
// a bar for v starts at row 10 - v.
TEST(HistogramOutput, RendersInTheProgram) {
    TempFolder dir;
    const std::string config = dir.Write(
        "Configs/histogram.ini",
        "[Project]\nWidth=40\nHeight=20\nInterval=1000\n"
        "[Source 0]\nType=TDateTimeCollector\nConfig=s\n"
        "[Output 0]\nType=THistogramOutput\nLeft=0\nTop=0\nRight=30\nBottom=11\nMin=0\nMax=10\n"
        "HistoryLength=3\n[Meter 0]\nName=Seconds\n");
    const std::string png = dir / "out.png";
    RunResult r = RunVantorel({"--render", config, "--now", "2026-01-01 00:00:04", "--frames", "3",
                               "--values", "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(R"("type":"THistogramOutput","value":"6")"), std::string::npos) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    // Samples 4, 5, 6: bars of 9 columns and a gap, from rows 6, 5 and 4 down.
    EXPECT_EQ(img.At(0, 6), kWhite);
    EXPECT_EQ(img.At(0, 5), 0u);
    // Column 9 is the gap after the first bar, empty even on the bottom row.
    EXPECT_EQ(img.At(9, 10), 0u);
    EXPECT_EQ(img.At(18, 5), kWhite);
    EXPECT_EQ(img.At(20, 4), kWhite);
    EXPECT_EQ(img.At(20, 3), 0u);
}

} // namespace
