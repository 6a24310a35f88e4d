/*
 * Tests the text output: formatting values into the Text template, alert text and colours, word
 * wrap checked against a reference greedy wrap, reuse of layouts and line images, truncation with
 * an ellipsis, and bounce scrolling. Each test adds a TTextOutput to a MeterBench from key text,
 * sometimes with a list of values that successive paints receive. It then calls FormatText,
 * LayoutLines, Paint or the test hooks and checks what comes back. ReferenceWrap restates the
 * wrapping rule slowly, measuring every candidate line, so the real layout can be compared with it
 * for whole lists of lines.
 */
#include "outputs/TextOutput.h"

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "outputs/ColorText.h"
#include "support/Regional.h"
#include "support/Text.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

TEST(TextOutput, FormatText) {
    // Sets the decimal separator to '.' for the duration of the test, so the expected strings do
    // not depend on the locale.
    DecimalSeparatorGuard dot('.');
    MeterBench b;
    struct Case {
        const char* keys;
        const char* value;
        const char* shown;
    } cases[] = {
        {"Text=CPU: %v%\nNrOfDecimals=1\n", "12.345", "CPU: 12.3%"},
        {"Text=CPU: %v%\n", "1234", "CPU: 1,234%"},
        {"Text=CPU: %v%\nUseSeperators=0\n", "1234", "CPU: 1234%"},
        {"Text=%v\nMinDigitsBeforeDP=3\n", "7", "007"},
        {"Text=%v\nMinDigitsBeforeDP=3\n", "-7", "0-7"},
        {"Text=%v\nMinDigitsBeforeDP=4\nNrOfDecimals=1\n", "7.25", "0007.2"},
        {"Text=%v\n", "007", "007"},
        {"Text=%v\nNrOfDecimals=1\n", "0.5", "0.5"},
        {"Text=[%v] %v\n", "n/a", "[n/a] n/a"},
        {"Text=a%bb%spc%tabd\n", "1", "a\r\nb c\td"},
        {"", "5", "Text Load Error"},
    };
    for (const auto& c : cases) {
        auto& out = b.Add<TTextOutput>("G", "T", c.keys);
        // A fresh output per case, with FormatText called directly. MinDigitsBeforeDP pads the
        // whole string, so "-7" gives "0-7". 7.25 with one decimal gives 7.2. Text that is not a
        // number, such as "n/a", passes through, and every %v is replaced. %b, %sp and %tab give
        // "\r\n", a space and a tab. No Text key at all gives "Text Load Error".
        EXPECT_EQ(out.FormatText(out.Text, c.value), c.shown) << c.keys << " / " << c.value;
    }
}

TEST(TextOutput, AlertTextShowsAloneInAlertColours) {
    MeterBench b;
    auto& out = b.Add<TTextOutput>(
        "G", "T",
        "Text=Temp %v C\nLeft=0\nTop=0\nRight=200\nBottom=40\nFontName=DejaVu Sans\n"
        "AllowAlertValue=1\nNumberOfAlertValues=2\n"
        "[Output Alert 0]\nAlertWhen=0\nAlertValue=50\nAlertColor=FF00FF00\n"
        "[Output Alert 1]\nAlertWhen=0\nAlertValue=80\nAlertText=HOT\nAlertColor=FFFF0000\n",
        {"90"});
    // 90 is above both thresholds, 50 and 80, so both alerts fire.
    out.Paint();
    EXPECT_EQ(out.LastValue, "HOT");
    EXPECT_EQ(out.FormatText(out.Text, out.LastValue), "HOT");
    // Both fire; the last in list order wins the text and the colours.
    EXPECT_EQ(out.CurAlertColor, 0xFFFF0000u);
    // Some strongly opaque pixel must have the second alert's RGB, and no pixel at any alpha may
    // have the first alert's RGB.
    bool red = false, green = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            TColor32 p = *b.frame.PixelPtr(x, y);
            red |= AlphaComponent(p) > 128 && (p & 0xFFFFFF) == 0xFF0000;
            green |= AlphaComponent(p) > 0 && (p & 0xFFFFFF) == 0x00FF00;
        }
    EXPECT_TRUE(red);
    EXPECT_FALSE(green);
}

TEST(TextOutput, WordWrapKeepsEveryLineInsideTheWidth) {
    MeterBench b;
    auto& out = b.Add<TTextOutput>(
        "G", "T", "Left=0\nTop=0\nRight=80\nBottom=100\nFontName=DejaVu Sans\nWordWrap=1\n");
    // A separate bitmap carrying the output's font measures each laid-out line.
    TBitmap32 probe;
    probe.SetFont(out.MakeFontForTest());
    const std::string text = "the quick brown fox jumps over the lazy dog "
                             "Supercalifragilisticexpialidocious!";
    auto lines = out.LayoutLines(text);
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    for (const auto& l : lines) {
        EXPECT_LE(probe.TabbedTextExtent(l, 8).cx, 80) << l;
        joined += l;
    }
    // Nothing is lost but the one blank at each break.
    EXPECT_EQ(ReplaceAll(joined, " ", ""), ReplaceAll(text, " ", ""));

    // A width no character fits into drops the words instead of looping.
    out.Rect.Right = 1;
    // At a width of 1 no character fits. The layout must still finish with only a few lines
    // instead of one line per character.
    EXPECT_LE(out.LayoutLines("abc def").size(), 3u);
}

// The greedy rule as written, measuring every candidate from scratch: what the linear layout
// must give.
std::vector<std::string> ReferenceWrap(const TBitmap32& probe, std::vector<std::string> lines,
                                       int width) {
    auto extent = [&](const std::string& s) { return probe.TabbedTextExtent(s, 8).cx; };
    // Lines grow as overflow is inserted after line i. The cap of 4096 lines keeps the loop
    // finite.
    for (size_t i = 0; i < lines.size() && lines.size() < 4096; ++i) {
        // A line that fits is kept exactly as it is.
        if (extent(lines[i]) <= width) continue;
        // Each blank or tab starts the word that follows it. words[0] holds the text before the
        // first blank and may be empty, so "  two" splits into "", " " and " two".
        std::vector<std::string> words(1);
        for (char c : lines[i]) {
            if (c == ' ' || c == '\t') words.emplace_back();
            words.back() += c;
        }
        std::string taken;
        size_t next = 0;
        while (next < words.size() && extent(taken + words[next]) <= width) taken += words[next++];
        // Even the first word is too wide, so it is cut to its longest prefix of whole UTF-8
        // characters that fits. Continuation bytes, whose top two bits are 10, stay with their
        // lead byte.
        if (next == 0) {
            size_t w = 0;
            while (w < words.size() && words[w].empty()) ++w;
            const std::string word = w < words.size() ? words[w] : "";
            std::string cut;
            size_t c = 0;
            while (c < word.size()) {
                size_t e = c + 1;
                while (e < word.size() && (static_cast<unsigned char>(word[e]) & 0xC0) == 0x80) ++e;
                if (extent(cut + word.substr(c, e - c)) > width) break;
                cut += word.substr(c, e - c);
                c = e;
            }
            // When no character fits, c stays 0 and cut is empty. The word is then dropped rather
            // than reinserted.
            taken = cut;
            next = w + 1;
            // The uncut rest of the word goes back in as the next word, so it moves on to the
            // following line.
            if (c > 0 && c < word.size()) words.insert(words.begin() + long(next), word.substr(c));
        }
        lines[i] = taken;
        if (next < words.size()) {
            std::string rest;
            for (size_t k = next; k < words.size(); ++k) rest += words[k];
            // Only one leading blank of the carried text is removed: the blank at the break.
            if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            // The rest becomes a new line right after line i, and the loop then wraps that line in
            // turn.
            lines.insert(lines.begin() + long(i) + 1, rest);
        }
    }
    return lines;
}

TEST(TextOutput, WordWrapFollowsTheGreedyRule) {
    const std::string texts[] = {
        "the quick brown fox jumps over the lazy dog",
        "  two leading blanks, then  double  blanks and a tail ",
        "tabs\tbetween\twords\tand a long one: supercalifragilisticexpialidocious",
        "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
        "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
        "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
        "",
        " ",
    };
    // Width 1 forces every word to be cut or dropped, and 1000 fits each text on one line. The
    // empty and single-blank texts cover the trivial inputs.
    for (int width : {1, 7, 30, 80, 1000}) {
        MeterBench b;
        auto& out = b.Add<TTextOutput>("G", "T",
                                       "Left=0\nTop=0\nRight=" + std::to_string(width) +
                                           "\nBottom=100\nFontName=DejaVu Sans\nWordWrap=1\n");
        TBitmap32 probe;
        probe.SetFont(out.MakeFontForTest());
        for (const auto& text : texts)
            EXPECT_EQ(out.LayoutLines(text), ReferenceWrap(probe, {text}, width))
                << "width " << width << ": " << text;
    }
}

// The layout is worked out again only when the text, the width or the font changes.
TEST(TextOutput, LayoutIsKeptWhileNothingChanges) {
    MeterBench b;
    auto& out = b.Add<TTextOutput>(
        "G", "T", "Left=0\nTop=0\nRight=60\nBottom=100\nWordWrap=1\nText=%v and more words\n",
        {"one", "one", "one", "two"});
    // Three paints of "one" need one layout, and the fourth paint receives "two".
    PaintTimes(out, 3);
    EXPECT_EQ(out.LayoutsMade(), 1);
    PaintTimes(out, 1); // the value changed
    EXPECT_EQ(out.LayoutsMade(), 2);
    // Changing only the width also forces a new layout.
    out.Rect.Right = 90;
    PaintTimes(out, 2);
    EXPECT_EQ(out.LayoutsMade(), 3);
}

namespace {
// The frame a new output with `keys` paints for `value`.
std::vector<TColor32> FreshFrame(const std::string& keys, const std::string& value) {
    // A separate bench, so the frame holds exactly one paint by a new output. This is the baseline
    // that a repaint reusing its images must match.
    MeterBench b;
    auto& out = b.Add<TTextOutput>("G", "T", keys, {value});
    PaintTimes(out, 1);
    // The frame is copied as Width × Height pixels read contiguously from Bits.
    return {b.frame.Bits(), b.frame.Bits() + size_t(b.frame.Width()) * b.frame.Height()};
}
std::vector<TColor32> Pixels(const TBitmap32& f) {
    return {f.Bits(), f.Bits() + size_t(f.Width()) * f.Height()};
}
}  // namespace

// A line is drawn again only when what it shows changes; what is drawn is always what a new
// output would draw.
TEST(TextOutput, LineImagesAreRemadeOnlyWhenTheLineChanges) {
    const std::string keys =
        "Left=10\nTop=5\nRight=150\nBottom=60\nFontName=DejaVu Sans\nAlign=2\n"
        "Text=cpu %v\tload%bsecond line\nTextShadow=1\nTextShadowColor=FFFF0000\n";
    MeterBench b;
    auto& out = b.Add<TTextOutput>("G", "T", keys, {"12", "12", "13", "13", "13"});
    PaintTimes(out, 1);
    const int made = out.LineImagesMade();
    EXPECT_EQ(made, 4);  // two lines and their shadows
    EXPECT_EQ(Pixels(b.frame), FreshFrame(keys, "12"));
    PaintTimes(out, 1);
    EXPECT_EQ(out.LineImagesMade(), made) << "nothing changed";
    EXPECT_EQ(Pixels(b.frame), FreshFrame(keys, "12"));

    // The third value is 13, which changes only the first line, because that is the line holding
    // %v.
    PaintTimes(out, 1);
    EXPECT_EQ(out.LineImagesMade(), made + 2) << "the first line and its shadow changed";
    EXPECT_EQ(Pixels(b.frame), FreshFrame(keys, "13"));

    // A change of colour remakes both lines and both shadows.
    out.Color = 0xFF20C040;
    PaintTimes(out, 1);
    EXPECT_EQ(out.LineImagesMade(), made + 4) << "the colour changed";
    EXPECT_EQ(Pixels(b.frame), FreshFrame(keys + "Color=FF20C040\n", "13"));

    // A change of width remakes all four images again.
    out.Rect.Right = 120;
    PaintTimes(out, 1);
    EXPECT_EQ(out.LineImagesMade(), made + 8) << "the width changed";
    std::string narrower = keys + "Color=FF20C040\n";
    // 9 is the length of "Right=150".
    narrower.replace(narrower.find("Right=150"), 9, "Right=120");
    EXPECT_EQ(Pixels(b.frame), FreshFrame(narrower, "13"));
}

// Tens of thousands of marks on one letter lay out and draw (they used to take seconds a
// refresh), and so does a megabyte of words.
TEST(TextOutput, StackedMarksAndLongLinesLayOut) {
    MeterBench b;
    std::string marks = "a";
    for (int i = 0; i < 80000; ++i) marks += "\xCC\x81";
    std::string words;
    while (words.size() < kMaxTextBytes) words += "lorem ipsum dolor ";
    for (const std::string& text : {marks, words}) {
        auto& out = b.Add<TTextOutput>(
            "G", "T", "Left=0\nTop=0\nRight=120\nBottom=60\nWordWrap=1\nTruncateText=1\n");
        const auto& lines = out.LayoutLines(text);
        ASSERT_FALSE(lines.empty());
        size_t bytes = 0;
        for (const auto& l : lines) bytes += l.size();
        // The laid-out lines keep almost every byte, up to kMaxTextBytes, and lose at most 8192.
        EXPECT_GT(bytes, std::min(text.size(), kMaxTextBytes) - 4096 * 2);
        out.Text = text;
        PaintTimes(out, 1);
        EXPECT_GT(Drawn(b.frame), 0);
    }
}

TEST(TextOutput, TruncationEndsInAnEllipsis) {
    MeterBench b;
    for (int align : {0, 1, 2}) {
        auto& out = b.Add<TTextOutput>(
            "G", "T",
            "Left=0\nTop=0\nRight=90\nBottom=30\nFontName=DejaVu Sans\nTruncateText=1\nAlign=" +
                std::to_string(align) + "\nText=%v\n",
            {"abcdefghijklmnopqrstuvwxyz0123456789"});
        std::string t = out.TruncateForTest("abcdefghijklmnopqrstuvwxyz0123456789");
        TBitmap32 probe;
        probe.SetFont(out.MakeFontForTest());
        // One "m" width of slack is allowed past the 90-pixel box.
        EXPECT_LE(probe.TextWidth(t), 90 + probe.TextWidth("m")) << t;
        // rfind(x, 0) == 0 tests whether t starts with x. Align 0 cuts the end, 2 cuts the start,
        // and 1 cuts both ends.
        const bool startsLeft = t.rfind("abc", 0) == 0, startsCut = t.rfind("…", 0) == 0;
        if (align == 0) {
            EXPECT_TRUE(startsLeft && EndsText("…", t)) << t;
        } else if (align == 2) {
            EXPECT_TRUE(startsCut && EndsText("789", t)) << t;
        } else {
            // The middle stays; both ends are cut.
            EXPECT_TRUE(startsCut && EndsText("…", t) && t.find("ijk") == std::string::npos) << t;
        }
    }
}

TEST(TextOutput, BounceScrollGoesLeftPausesAndReturns) {
    MeterBench b;
    auto& out = b.Add<TTextOutput>(
        "G", "T",
        "Left=0\nTop=0\nRight=40\nBottom=20\nFontName=DejaVu Sans\nFontSize=8\nText=%v\n"
        "Scroll=1\nScrollDirection=2\nScrollInterval=100\nScrollPause=1\nScrollPauseInterval=300\n",
        {"a long scrolling line"});
    TBitmap32 probe;
    probe.SetFont(out.MakeFontForTest());
    // L is the width of the text. low = 40 - L - 3 is the offset at the far end, and it is
    // negative because the text is wider than the 40-pixel box.
    const int L = probe.TabbedTextExtent("a long scrolling line", 8).cx;
    const int low = 40 - L - 3;
    ASSERT_LT(low, 0);
    out.Paint();  // sets up the line state
    std::vector<int> offsets;
    for (int i = 0; i < -low + 8; ++i) {
        // Each step moves the bench clock forward by the 100 ms ScrollInterval before painting.
        b.ticks.Advance(100);
        out.Paint();
        offsets.push_back(out.Lines[0].Offset);
    }
    // One pixel a step down to the low end...
    for (int i = 0; i < -low; ++i) EXPECT_EQ(offsets[i], -(i + 1));
    // offsets[i] is the offset after step i + 1, so the low end is reached at index -low - 1.
    EXPECT_EQ(offsets[-low - 1], low);
    // ...then it waits out the pause (300 ms: three paints plus the one that ends it)...
    EXPECT_EQ(offsets[-low + 2], low);
    // ...and comes back.
    EXPECT_GT(offsets.back(), low);
}

}  // namespace
