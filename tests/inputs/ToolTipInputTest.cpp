#include "inputs/ToolTipInput.h"

#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "graphics/PathDrawing.h"
#include "support/Regional.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

struct ToolTipTest : ::testing::Test {
    TToolTipInput& Load(const std::string& keys) {
        b.Load("[InputController 0]\nAllowInput=1\n[InputController 0 Input 0]\n"
               "Type=TToolTipInput\nAction=5010\n" +
               keys);
        return static_cast<TToolTipInput&>(*b.Controller().FindInput(5010));
    }
    // Moves the cursor onto the meter; the text the tip shows, or "(none)".
    std::string Hover(int x = 5, int y = 6) {
        b.Controller().DispatchEvent(5010, x, y, "");
        return host.Shown.empty() ? "(none)" : host.Shown.begin()->second.Text;
    }
    InputBench b;
    RecordingToolTipHost host;
};

TEST_F(ToolTipTest, FormatTipNumber) {
    SetDecimalSeparator('.');
    struct Case {
        std::string value;
        int decimals, minDigits;
        bool separators;
        std::string shown;
    } cases[] = {
        {"2400", 1, 0, false, "2400.0"}, {"2400", 1, 0, true, "2,400.0"},
        {"007", 0, 0, false, "007"},     {"5", 0, 3, false, "005"},
        {"0.5", 2, 0, false, "0.50"},    {"000", 0, 0, false, "000"},
        {"12.5", 0, 4, false, "0012"}, // halves to even
        {"-5", 0, 3, false, "-005"},   // the sign goes in front of the zeros
        {"-0.4", 0, 0, false, "0"},      {"1234567", 0, 0, true, "1,234,567"},
        {"abc", 2, 5, true, "abc"},      {"12 MHz", 2, 0, false, "12 MHz"},
        {"", 2, 3, false, ""},           {"5", 0, 2000000000, false, std::string(999, '0') + "5"},
    };
    for (const auto& c : cases) {
        TToolTipInput in;
        in.NumberOfDecimals = c.decimals;
        in.MinDigitsBefore = c.minDigits;
        in.UseSeparators = c.separators;
        const std::string got = in.FormatTipNumber(c.value);
        EXPECT_EQ(got, c.shown) << c.value;
    }
    // The locale's decimal separator.
    SetDecimalSeparator(',');
    TToolTipInput in;
    in.NumberOfDecimals = 1;
    EXPECT_EQ(in.FormatTipNumber("2400"), "2400,0");
    EXPECT_EQ(in.FormatTipNumber("0,5"), "0,5");
    SetDecimalSeparator('.');
}

TEST_F(ToolTipTest, ShowsTheValueInItsText) {
    SetDecimalSeparator('.');
    b.Output().CachedValue = "2400%ttHot%lcalc";
    Load("allowToolTip=1\nToolTip=Speed: %V MHz%bnext%TABcol\nNumberOfDecimals=1\n"
         "ToolTipType=0\nToolTipLineLength=300\nToolTipDelay=100\nToolTipVisible=5000\n");
    EXPECT_EQ(Hover(7, 8), "Speed: 2400.0 MHz\r\nnext\tcol");
    ASSERT_EQ(host.Shown.size(), 1u);
    const ToolTipRequest& r = host.Shown.begin()->second;
    EXPECT_TRUE(r.Balloon);
    EXPECT_EQ(r.MaxWidth, 300);
    EXPECT_EQ(r.DelayMs, 100);
    EXPECT_EQ(r.VisibleMs, 5000);
    EXPECT_EQ(r.X, 7);
    EXPECT_EQ(r.Y, 8);
    EXPECT_EQ(r.Title, "");
    EXPECT_EQ(b.Output().Values, 0); // the pipeline did not run again

    // Every move over the meter updates it; leaving takes it down.
    b.Output().CachedValue = "2500";
    EXPECT_EQ(Hover(), "Speed: 2500.0 MHz\r\nnext\tcol");
    b.Controller().DispatchEvent(5011, 0, 0, "");
    EXPECT_TRUE(host.Shown.empty());
    EXPECT_EQ(host.Hides, 1);
}

TEST_F(ToolTipTest, TextsAndDefaults) {
    b.Output().CachedValue = "42";
    struct Case {
        std::string keys;
        std::string shown;
    } cases[] = {
        {"allowToolTip=1\nToolTip=v=%v\n", "v=42"},
        {"allowToolTip=1\nToolTip=at %vl\n", "at 42l"}, // no tt segment yet
        {"allowToolTip=1\nToolTip=%v%b%v\n", "42\r\n42"},
        {"allowToolTip=0\nToolTip=v=%v\n", "(none)"},
        {"allowToolTip=1\n", "(none)"},
        {"ToolTip=v=%v\n", "(none)"}, // allowToolTip defaults to off
        {"allowToolTip=1\nToolTip=" + std::string(1200, 'x') + "\n", std::string(999, 'x') + "..."},
        {"allowToolTip=1\nToolTip=" + std::string(1000, 'x') + "\n", std::string(1000, 'x')},
        {"allowToolTip=1\nToolTip=" + std::string(1001, 'x') + "\n", std::string(999, 'x') + "..."},
    };
    for (const auto& c : cases) {
        Load(c.keys);
        EXPECT_EQ(Hover(), c.shown) << c.keys.substr(0, 40);
        b.Controller().DispatchEvent(5011, 0, 0, "");
    }
    // By characters, not bytes.
    std::string umlauts;
    for (int i = 0; i < 1100; ++i) umlauts += "\xc3\xa4";
    TToolTipInput& in = Load("allowToolTip=1\nToolTip=" + umlauts + "\n");
    EXPECT_EQ(in.PrepareText(), umlauts.substr(0, 999 * 2) + "...");
}

TEST_F(ToolTipTest, DynamicTextShowsAndAStaleTipDoesNotStay) {
    b.Output().CachedValue = "42";
    // Nothing configured: only a "tt" segment brings a tip.
    TToolTipInput& in = Load("");
    EXPECT_EQ(Hover(), "(none)");
    b.Controller().SetDynamicToolTip(5010, "Hot", true);
    EXPECT_EQ(Hover(), "Hot");
    // The next value has no segment: the text is empty again and the tip goes at once.
    b.Controller().ResetDynamicInputs();
    EXPECT_EQ(in.CurrentText, "");
    EXPECT_EQ(Hover(), "(none)");
    EXPECT_FALSE(in.TipShown());
}

TEST_F(ToolTipTest, NoHostOrAFailedShow) {
    b.Output().CachedValue = "42";
    Load("allowToolTip=1\nToolTip=%v\n");
    SetToolTipHost(nullptr);
    EXPECT_EQ(b.Controller().DispatchEvent(5010, 0, 0, ""), 0); // shows nothing
    SetToolTipHost(&host);
    host.FailShow = true;
    EXPECT_EQ(Hover(), "(none)");
    host.FailShow = false;
    EXPECT_EQ(Hover(), "42"); // the next move tries again
    EXPECT_EQ(host.Shows, 2);
    // Two meters' tips are kept apart: leaving one keeps the other.
    b.meters.push_back(b.MakeMeter());
    static_cast<CountingOutput&>(*b.meters[1]->Output).CachedValue = "7";
    b.meters[1]->Controller->LoadFromIni(b.ini, "InputController 0", *b.meters[1]);
    b.meters[1]->Controller->DispatchEvent(5010, 0, 0, "");
    b.Controller().DispatchEvent(5011, 0, 0, "");
    EXPECT_EQ(host.Shown.size(), 1u);
    // Freed while shown: taken down.
    b.meters.clear();
    EXPECT_TRUE(host.Shown.empty());
}

TEST_F(ToolTipTest, KeysAndClone) {
    TToolTipInput& in = Load("allowToolTip=1\nToolTip=a %vl\nToolTipType=0\n"
                             "ToolTipLineLength=10\nToolTipDelay=1\nToolTipVisible=2\n"
                             "NumberOfDecimals=3\nMinDigitsBefore=4\nUseSeparators=1\nState=0\n");
    b.Controller().SetDynamicToolTip(5010, "b", true);
    TMemIniFile out;
    in.SaveToIni(out, "S");
    EXPECT_EQ(out.GetText(),
              TMemIniFile::FromText("[S]\nType=TToolTipInput\nallowToolTip=1\nToolTip=a b\n"
                                    "ToolTipType=0\nToolTipLineLength=10\nToolTipDelay=1\n"
                                    "ToolTipVisible=2\nNumberOfDecimals=3\nMinDigitsBefore=4\n"
                                    "UseSeparators=1\nState=0\n")
                  .GetText());
    auto copy = in.Clone();
    auto& c = static_cast<TToolTipInput&>(*copy);
    EXPECT_EQ(c.DefaultText, "a b"); // the current text becomes the copy's configured one
    EXPECT_EQ(c.MinDigitsBefore, 4);
    EXPECT_FALSE(c.State);
    EXPECT_EQ(in.GetDisplayName(), "Tool Tip");
}

// Requests come on every mouse move over the meter: the tip shows once the cursor has rested
// for the delay, stays up for its visible time, and shows once per entry.
TEST(ToolTipTimeline, ShowsOncePerEntry) {
    using Phase = ToolTipTimeline::Phase;
    struct Step {
        const char* what; // "move": a request; "rest": time passes; "leave"
        uint32_t at;
        bool visible;
        Phase phase;
    } steps[] = {
        {"move", 0, false, Phase::Waiting},
        {"move", 300, false, Phase::Waiting}, // moving restarts the rest
        {"rest", 700, false, Phase::Waiting},
        {"rest", 800, true, Phase::Showing},  // 500 ms after the last move
        {"move", 1500, true, Phase::Showing}, // moves do not cut it short or stretch it
        {"rest", 2799, true, Phase::Showing},
        {"rest", 2800, false, Phase::Done}, // up for 2000 ms
        {"move", 3000, false, Phase::Done}, // resting again: not again this entry
        {"rest", 9000, false, Phase::Done},
        {"move", 9100, false, Phase::Done},
        {"leave", 9200, false, Phase::Idle},
        {"move", 9300, false, Phase::Waiting}, // a new entry
        {"rest", 9800, true, Phase::Showing},
    };
    ToolTipTimeline t;
    EXPECT_EQ(t.NextChangeIn(0), -1);
    for (const auto& s : steps) {
        const std::string what = s.what;
        if (what == "move")
            t.Request(s.at, 500, 2000);
        else if (what == "leave")
            t.Leave();
        EXPECT_EQ(t.Update(s.at), s.visible) << what << " at " << s.at;
        EXPECT_EQ(t.CurrentPhase(), s.phase) << what << " at " << s.at;
    }
    // The next change is due when the tip is to show, then when it is to go.
    ToolTipTimeline u;
    u.Request(100, 500, 2000);
    EXPECT_EQ(u.NextChangeIn(350), 250);
    u.Update(600);
    EXPECT_EQ(u.NextChangeIn(600), 2000);
    u.Update(2600);
    EXPECT_EQ(u.NextChangeIn(2600), -1);
}

// The balloon outline, filled: a body with rounded corners and a pointer up to its point.
TEST(ToolTipBalloon, OutlineIsARoundedBodyWithAPointer) {
    constexpr int kW = 120, kH = 40, kPoint = 20;
    TBitmap32 s(kW + 1, kBalloonPointer + kH + 1);
    TArrayOfFixedPoint path;
    for (auto [x, y] : BalloonOutline(kW, kH, kPoint)) path.push_back(FixedPoint(x, y));
    PolygonFill(s, path, 0xFF000000, pfWinding);
    auto filled = [&](int x, int y) { return s.Pixel(x, y) != 0; };
    const int top = kBalloonPointer, bottom = kBalloonPointer + kH - 1;
    // The body is filled, its corners are cut round.
    EXPECT_TRUE(filled(kW / 2, top + kH / 2));
    EXPECT_TRUE(filled(kW / 2, top + 1));
    EXPECT_TRUE(filled(2, top + kH / 2));
    for (auto [x, y] : {std::pair{0, top}, {kW - 1, top}, {0, bottom}, {kW - 1, bottom}})
        EXPECT_FALSE(filled(x, y)) << "corner " << x << "," << y;
    // The pointer narrows up to its point, over kPoint; nothing else rises above the body.
    int previous = 0;
    for (int y = 1; y < top; ++y) {
        int n = 0, first = -1;
        for (int x = 0; x < kW; ++x)
            if (filled(x, y)) {
                ++n;
                if (first < 0) first = x;
            }
        EXPECT_GT(n, 0) << "row " << y;
        EXPECT_GE(n, previous) << "row " << y;
        EXPECT_LE(std::abs(first + n / 2 - kPoint), 2) << "row " << y;
        previous = n;
    }
    EXPECT_LT(previous, 20);
    // The point is kept over the straight part of the top edge.
    for (auto [x, y] : BalloonOutline(kW, kH, -50)) {
        if (y == 0) {
            EXPECT_GE(x, kBalloonRadius);
        }
    }
    for (auto [x, y] : BalloonOutline(kW, kH, 5000)) {
        if (y == 0) {
            EXPECT_LE(x, kW - kBalloonRadius);
        }
    }
}

} // namespace
