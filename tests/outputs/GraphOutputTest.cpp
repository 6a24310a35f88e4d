/*
 * Tests TGraphOutput by building it on a MeterBench from ini-style key text and scripted source
 * values. Each test paints it a set number of times, then reads back frame pixels, the sample and
 * average histories, or the peak. RowsWith and ColumnsWith scan one column or row for an exact
 * colour, so each expectation pins which pixels a line, fill or peak marker covers. Case tables
 * let one test body cover both positions, inversion and reversal. The last test runs the whole
 * program on a config file and checks the PNG it writes.
 */
#include "outputs/GraphOutput.h"

#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "OutputTestSupport.h"
#include "support/Regional.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

// Exact colours compared pixel for pixel; each equals the hex value written into the Color,
// FillColor, PeakColor or AlertColor keys of the configs below.
constexpr TColor32 kRed = 0xFFFF0000;
constexpr TColor32 kGreen = 0xFF00FF00;
constexpr TColor32 kBlue = 0xFF0000FF;

// Collects, top to bottom, each row of column x whose pixel equals c exactly; an empty result
// means the colour is absent from that column.
std::vector<int> RowsWith(const TBitmap32& f, int x, TColor32 c) {
    std::vector<int> rows;
    for (int y = 0; y < f.Height(); ++y)
        if (f.Pixel(x, y) == c) rows.push_back(y);
    return rows;
}

// Collects, left to right, each column of row y whose pixel equals c exactly.
std::vector<int> ColumnsWith(const TBitmap32& f, int y, TColor32 c) {
    std::vector<int> cols;
    for (int x = 0; x < f.Width(); ++x)
        if (f.Pixel(x, y) == c) cols.push_back(x);
    return cols;
}

// With Min 0, Max 100 and a 10-pixel value axis, Max must land on one edge row (Position=1) or
// column (Position=0) and Min on the opposite one. Inverted swaps which edge each takes, so every
// case expects pixel 0 or 9.
TEST(GraphOutput, MinAndMaxLieOnTheEdgeRowsAndColumns) {
    struct Case {
        const char* keys;
        const char* value;
        bool horizontal;
        int line; // the row (horizontal) or column (vertical) of the line
    } cases[] = {
        {"Position=1\nRight=20\nBottom=10\n", "100", true, 0},
        {"Position=1\nRight=20\nBottom=10\n", "0", true, 9},
        {"Position=1\nInverted=1\nRight=20\nBottom=10\n", "100", true, 9},
        {"Position=1\nInverted=1\nRight=20\nBottom=10\n", "0", true, 0},
        {"Position=0\nRight=10\nBottom=20\n", "100", false, 9},
        {"Position=0\nRight=10\nBottom=20\n", "0", false, 0},
        {"Position=0\nInverted=1\nRight=10\nBottom=20\n", "100", false, 0},
        {"Position=0\nInverted=1\nRight=10\nBottom=20\n", "0", false, 9},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TGraphOutput>(
            "G", "G", std::string("Min=0\nMax=100\nHistoryLength=2\nColor=FFFF0000\n") + c.keys,
            {c.value});
        // Two paints give two equal samples, the fewest that make a segment; a lone sample draws
        // nothing.
        PaintTimes(out, 2);
        // One segment across the whole time axis, its end pixel left out.
        if (c.horizontal)
            EXPECT_EQ(ColumnsWith(b.frame, c.line, kRed), Range(0, 19)) << c.keys << c.value;
        else
            EXPECT_EQ(RowsWith(b.frame, c.line, kRed), Range(0, 19)) << c.keys << c.value;
        // Twenty lit pixels in all: the segment alone, with nothing stray on other rows or
        // columns.
        EXPECT_EQ(Drawn(b.frame), 20) << c.keys << c.value;
    }
}

// With samples 0 then 100 over 11 rows, each column's fill starts at the interpolated line height
// and reaches base row 10, but never row 11, which lies outside the rectangle.
TEST(GraphOutput, FillRunsFromTheLineToTheBaseEdge) {
    struct Case {
        const char* keys;
        std::vector<int> tops; // first filled row of columns 0..10; -1 for none
    } cases[] = {
        // Run o of the 11 sits at column o, its top at 10 - o; the last run lands on the
        // right edge column itself.
        {"", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        // Reversed: 10 runs from column 9 down, tops round(10 - 10 o / 9), under the line.
        {"Reversed=1\n", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, -1}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        // Line and fill share one colour, so each column reads as a single unbroken green run from
        // the line down.
        auto& out = b.Add<TGraphOutput>("G", "G",
                                        std::string("Right=10\nBottom=11\nMin=0\nMax=100\n"
                                                    "HistoryLength=2\nFilled=1\nColor=FF00FF00\n"
                                                    "FillColor=FF00FF00\n") +
                                            c.keys,
                                        {"0", "100"});
        PaintTimes(out, 2);
        for (int x = 0; x <= 10; ++x) {
            // A top of -1 means the column must hold no green at all; otherwise green must cover
            // rows top through 10 inclusive.
            const int top = c.tops[size_t(x)];
            EXPECT_EQ(RowsWith(b.frame, x, kGreen), top < 0 ? std::vector<int>{} : Range(top, 10))
                << c.keys << " column " << x;
        }
        EXPECT_TRUE(RowsWith(b.frame, 11, kGreen).empty());
    }
}

// Sample 50 maps to 9 - 0.5 * 9 = 4.5; both line and fill top must round this to 4, the even
// neighbour, not 5.
TEST(GraphOutput, FillAndLineRoundHalvesToEven) {
    MeterBench b;
    auto& out = b.Add<TGraphOutput>("G", "G",
                                    "Right=20\nBottom=10\nMin=0\nMax=100\nHistoryLength=2\n"
                                    "Filled=1\nColor=FFFF0000\nFillColor=FF00FF00\n",
                                    {"50"});
    PaintTimes(out, 2);
    // 50 lies at row 9 - 4.5: the line on row 4, the fill from row 4 (seen where no line is,
    // at the run on the right edge column) down to the base row 9.
    EXPECT_EQ(ColumnsWith(b.frame, 4, kRed), Range(0, 19));
    for (int x = 0; x < 20; ++x) EXPECT_EQ(RowsWith(b.frame, x, kGreen), Range(5, 9)) << x;
    EXPECT_EQ(RowsWith(b.frame, 20, kGreen), Range(4, 9));
    // 20 line pixels plus 20 columns of 5 fill pixels, plus 6 fill pixels in column 20: 20 * 6 + 6
    // = 126.
    EXPECT_EQ(Drawn(b.frame), 20 * 6 + 6);
}

// Samples 80 then 20 leave a peak of 80, whose marker must span the whole time axis at g = 8
// pixels in from the base edge. On a horizontal non-inverted axis that is row 11 - 8 - 1 = 2.
TEST(GraphOutput, PeakLine) {
    struct Case {
        const char* keys;
        bool horizontal;
        // A row for horizontal cases, a column for vertical ones.
        int line;
    } cases[] = {
        // g = round(10 * 0.8) = 8.
        {"Position=1\nRight=20\nBottom=11\n", true, 11 - 8 - 1},
        {"Position=1\nInverted=1\nRight=20\nBottom=11\n", true, 8},
        {"Position=0\nRight=11\nBottom=20\n", false, 8},
        {"Position=0\nInverted=1\nRight=11\nBottom=20\n", false, 11 - 8 - 1},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TGraphOutput>("G", "G",
                                        std::string("Min=0\nMax=100\nHistoryLength=2\n"
                                                    "ShowPeak=1\nPeakColor=FF0000FF\n") +
                                            c.keys,
                                        {"80", "20"});
        PaintTimes(out, 2);
        // The peak keeps the larger, older sample after the newer 20 arrives.
        EXPECT_EQ(out.PeakValue, 80);
        if (c.horizontal)
            EXPECT_EQ(ColumnsWith(b.frame, c.line, kBlue), Range(0, 19)) << c.keys;
        else
            EXPECT_EQ(RowsWith(b.frame, c.line, kBlue), Range(0, 19)) << c.keys;
    }
}

// With PeakDuration 3000 and one-second steps, the peak 90 must hold for the paints at 0, 1000 and
// 2000 ticks. At 3000 it drops to 30, and the next sample 40 raises it.
TEST(GraphOutput, PeakIsHeldForItsDurationThenDrops) {
    MeterBench b;
    auto& out = b.Add<TGraphOutput>("G", "G",
                                    "Right=20\nBottom=11\nMin=0\nMax=100\nHistoryLength=2\n"
                                    "ShowPeak=1\nPeakDuration=3000\nUpdateInterval=1000\n",
                                    {"90", "10", "20", "30", "40"});
    std::vector<double> peaks;
    for (int i = 0; i < 5; ++i) {
        out.Paint();
        peaks.push_back(double(out.PeakValue));
        // Advancing by exactly the UpdateInterval makes each paint take one new sample.
        b.ticks.Advance(1000);
    }
    EXPECT_EQ(peaks, (std::vector<double>{90, 90, 90, 30, 40}));
}

// Samples 50, 90, 90, 50 make three segments of 10 columns. The alert fires on 90 but not 50, so
// the two segments ending in 90 are blue and the last, ending in 50, is red.
TEST(GraphOutput, SegmentsEndingInAFiringSampleTakeTheAlertColour) {
    MeterBench b;
    auto& out =
        b.Add<TGraphOutput>("G", "G",
                            "Right=30\nBottom=11\nMin=0\nMax=100\nHistoryLength=4\nColor=FFFF0000\n"
                            "AllowAlertValue=1\nAlertWhen=0\nAlertValue=80\nAlertColor=FF0000FF\n",
                            {"50", "90", "90", "50"});
    PaintTimes(out, 4);
    // Segment s spans columns 10 s .. 10 s + 9; its end sample decides the colour.
    const TColor32 expected[] = {kBlue, kBlue, kRed};
    // x / 10 maps each column to its segment; every column must hold exactly one lit pixel, in
    // that segment's colour.
    for (int x = 0; x < 30; ++x) {
        int line = 0;
        for (int y = 0; y < 11; ++y)
            if (b.frame.Pixel(x, y) != 0) {
                ++line;
                EXPECT_EQ(b.frame.Pixel(x, y), expected[x / 10]) << x << "," << y;
            }
        EXPECT_EQ(line, 1) << x;
    }
}

// HistoryLength 10 across 90 columns gives nine segments of 10 columns. After two paints only the
// newest segment, columns 80..89, has two samples to join.
TEST(GraphOutput, HistoryGrowsFromTheNewestEnd) {
    MeterBench b;
    auto& out = b.Add<TGraphOutput>(
        "G", "G", "Right=90\nBottom=10\nMin=0\nMax=100\nHistoryLength=10\n", {"50"});
    out.Paint();
    EXPECT_EQ(Drawn(b.frame), 0); // the one sample has no neighbour with data
    out.Paint();
    std::vector<int> cols;
    for (int x = 0; x < b.frame.Width(); ++x)
        if (!RowsWith(b.frame, x, kRed).empty()) cols.push_back(x);
    EXPECT_EQ(cols, Range(80, 89));

    // A one-sample history never has a pair to join, so it draws nothing however often it is
    // painted.
    MeterBench one;
    auto& single = one.Add<TGraphOutput>(
        "G", "G", "Right=90\nBottom=10\nMin=0\nMax=100\nHistoryLength=1\n", {"50"});
    PaintTimes(single, 3);
    EXPECT_EQ(Drawn(one.frame), 0);
}

TEST(GraphOutput, SamplesAreClampedAndNonNumbersSitAtMin) {
    // Holds the decimal separator at '.'; even so, "42,5" is expected to read as 42.5.
    DecimalSeparatorGuard dot('.');
    struct Case {
        const char* value;
        double sample;
    } cases[] = {{"42", 42}, {"42,5", 42.5}, {"150", 100}, {"-20", 10}, {"n/a", 10}, {"", 10}};
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TGraphOutput>("G", "G", "Min=10\nMax=100\nHistoryLength=3\n", {c.value});
        out.Paint();
        // One paint fills only the newest of three slots; the two older slots keep 9, one below
        // Min 10, the empty marker. 150 clamps to Max; -20, "n/a" and empty text all land on Min.
        EXPECT_EQ(out.Samples(), (std::vector<double>{9, 9, c.sample})) << c.value;
    }
}

TEST(GraphOutput, MovingAverageDividesByTheSpan) {
    struct Case {
        int length;
        std::vector<std::string> values;
        std::vector<double> newestAverages;
    } cases[] = {
        // Three samples so far: their sum over 5.
        {10, {"10", "20", "30"}, {2, 6, 12}},
        {10, {"10", "20", "30", "40", "50", "60"}, {2, 6, 12, 20, 30, 40}},
        // A history shorter than the span: all of it over 5.
        {3, {"10", "20", "30", "40"}, {2, 6, 12, 18}},
    };
    for (const auto& c : cases) {
        MeterBench b;
        auto& out = b.Add<TGraphOutput>(
            "G", "G",
            "Min=0\nMax=100\nMovingAverage=1\nHistoryLength=" + std::to_string(c.length) + "\n",
            {c.values.begin(), c.values.end()});
        std::vector<double> got;
        for (size_t i = 0; i < c.values.size(); ++i) {
            out.Paint();
            // back() is the newest average, read after every paint.
            got.push_back(out.Averages().back());
        }
        EXPECT_EQ(got, c.newestAverages);
    }
}

// Six paints 500 ticks apart span 2500 ticks. With a 1000-tick interval only the paints at 0, 1000
// and 2000 fetch, so 1, 2, 3 fill the newest slots and the oldest keeps the marker -1.
TEST(GraphOutput, OneSamplePerUpdateInterval) {
    MeterBench b;
    auto& out = b.Add<TGraphOutput>(
        "G", "G", "Min=0\nMax=100\nHistoryLength=4\nUpdateInterval=1000\n", {"1", "2", "3", "4"});
    for (int i = 0; i < 6; ++i) {
        out.Paint();
        b.ticks.Advance(500);
    }
    EXPECT_EQ(b.Source(0).Fetches, 3);
    EXPECT_EQ(out.Samples(), (std::vector<double>{-1, 1, 2, 3}));
}

TEST(GraphOutput, LoadingEmptiesTheHistoryForTheConfiguredMin) {
    // The fresh output's history was made for Min 0; its markers (-1) would be data here.
    MeterBench b;
    // No HistoryLength key, so 10 is the default; Min -50 makes the empty marker, and the starting
    // peak, -51.
    auto& out = b.Add<TGraphOutput>("G", "G", "Right=90\nBottom=10\nMin=-50\nMax=50\n", {"0"});
    EXPECT_EQ(out.HistoryLength(), 10);
    EXPECT_EQ(out.PeakValue, -51);
    out.Paint();
    // One real sample has no neighbour, so nothing is drawn, and the slot before it still reads as
    // the marker rather than as data.
    EXPECT_EQ(Drawn(b.frame), 0);
    EXPECT_EQ(out.Samples()[8], -51);
}

// Setting the same length keeps all three samples. A new length 5 leaves one 5 at the front, fills
// the rest with -1 markers and resets the peak to -1.
TEST(GraphOutput, SettingTheLengthResizesOnlyWhenItChanges) {
    MeterBench b;
    auto& out = b.Add<TGraphOutput>("G", "G", "Min=0\nMax=100\nHistoryLength=3\n", {"5"});
    PaintTimes(out, 3);
    out.SetHistoryLength(3);
    EXPECT_EQ(out.Samples(), (std::vector<double>{5, 5, 5}));
    out.SetHistoryLength(5);
    EXPECT_EQ(out.Samples(), (std::vector<double>{5, -1, -1, -1, -1}));
    EXPECT_EQ(out.PeakValue, -1);
}

// Every case must load and paint three times without failing. Min at or above Max, a range beyond
// double's reach, a negative length clamped to 0 and an empty rectangle each draw nothing. A huge
// length is capped at kMaxHistoryLength and still draws.
TEST(GraphOutput, DegenerateSettingsDrawNothingAndNeverFail) {
    struct Case {
        const char* keys;
        int length;
        bool drawn;
    } cases[] = {
        {"Min=50\nMax=50\nShowPeak=1\n", 10, false},
        {"Min=60\nMax=50\nShowPeak=1\n", 10, false},
        {"Min=-1e308\nMax=1e308\nFilled=1\n", 10, false},
        {"Max=100\nHistoryLength=-5\n", 0, false},
        {"Max=100\nRight=0\nBottom=0\nFilled=1\n", 10, false},
        {"Max=100\nHistoryLength=2000000000\n", TGraphOutput::kMaxHistoryLength, true},
    };
    for (const auto& c : cases) {
        MeterBench b;
        // A moving average with span 0 is on in every case, so that path must cope with a zero
        // span too.
        auto& out = b.Add<TGraphOutput>("G", "G",
                                        std::string("Right=50\nBottom=20\nMovingAverage=1\n"
                                                    "MovingAverageSpan=0\n") +
                                            c.keys,
                                        {"40", "60"});
        PaintTimes(out, 3);
        EXPECT_EQ(out.HistoryLength(), c.length) << c.keys;
        EXPECT_EQ(Drawn(b.frame) > 0, c.drawn) << c.keys;
    }

    // A rectangle far larger than the surface costs no more than the surface.
    MeterBench big;
    // A rectangle two billion columns wide must still light pixels and finish in time bounded by
    // the surface.
    auto& wide = big.Add<TGraphOutput>(
        "G", "G",
        "Left=-1000000000\nRight=1000000000\nBottom=100\nMax=100\nHistoryLength=2\nFilled=1\n",
        {"50"});
    PaintTimes(wide, 2);
    // A clone with Reversed set runs the mirrored drawing path on the same huge rectangle.
    auto reversed = wide.Clone();
    reversed->Reversed = true;
    PaintTimes(*reversed, 2);
    EXPECT_GT(Drawn(big.frame), 0);
}

// The original and its clone must save identical ini text, so every key set here survives Clone.
// The alert keys become exactly one entry in Alerts.
TEST(GraphOutput, CloneKeepsEverySetting) {
    MeterBench b;
    auto& out = b.Add<TGraphOutput>(
        "G", "G",
        "Left=3\nTop=4\nRight=50\nBottom=40\nMin=-5.5\nMax=99\nPosition=0\nInverted=1\n"
        "Reversed=1\nHistoryLength=33\nMovingAverage=1\nMovingAverageSpan=7\nColor=11223344\n"
        "FillColor=55667788\nFilled=1\nAntialiased=1\nShowPeak=1\nPeakColor=FF00FF00\n"
        "AllowAlertValue=1\nAlertWhen=0\nAlertValue=80\n");
    auto copy = out.Clone();
    TMemIniFile a, c;
    out.SaveToIni(a, "Output");
    copy->SaveToIni(c, "Output");
    EXPECT_EQ(a.GetText(), c.GetText());
    EXPECT_NE(a.GetText().find("Type=TGraphOutput"), std::string::npos);
    EXPECT_EQ(copy->Min, -5.5);
    EXPECT_EQ(copy->HistoryLength(), 33);
    EXPECT_EQ(copy->Alerts.size(), 1u);
}

// A date-time source at 00:00:04 over three frames gives samples 4, 5 and 6, and the program
// reports the last one as the value.
TEST(GraphOutput, RendersInTheProgram) {
    TempFolder dir;
    const std::string config = dir.Write(
        "Configs/graph.ini",
        "[Project]\nWidth=40\nHeight=20\nInterval=1000\n"
        "[Source 0]\nType=TDateTimeCollector\nConfig=s\n"
        "[Output 0]\nType=TGraphOutput\nLeft=0\nTop=0\nRight=40\nBottom=11\nMin=0\nMax=10\n"
        "HistoryLength=3\nColor=FFFF0000\n[Meter 0]\nName=Seconds\n");
    const std::string png = dir / "out.png";
    RunResult r = RunVantorel({"--render", config, "--now", "2026-01-01 00:00:04", "--frames", "3",
                               "--values", "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(R"("type":"TGraphOutput","value":"6")"), std::string::npos) << r.out;
    Image img;
    // With Max 10 over 11 rows, sample v sits on row 10 - v, and three segments split 40 columns
    // into 20 each.
    ASSERT_TRUE(ReadPng(png, img));
    // Samples 4, 5, 6 on rows 6, 5, 4; segments 20 columns each.
    EXPECT_EQ(img.At(0, 6), kRed);
    EXPECT_EQ(img.At(20, 5), kRed);
    EXPECT_EQ(img.At(39, 4), kRed);
    // Row 0 would hold a sample of 10; no sample reaches it, so it stays transparent.
    EXPECT_EQ(img.At(0, 0), 0u);
}

} // namespace
