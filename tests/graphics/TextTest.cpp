#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/Bitmap32.h"
#include "graphics/Font.h"
#include "graphics/FontCache.h"
#include "graphics/PngWriter.h"
#include "graphics/TextRenderer.h"

using namespace vantorel;

namespace {

TFontSpec MakeFont(const std::string& name, int size, unsigned style = 0,
                   TFontQuality quality = fqDefault) {
    TFontSpec font;
    font.Name = name;
    font.Size = size;
    font.Style = style;
    font.Quality = quality;
    font.Color = clWhite32;
    return font;
}

struct TInk {
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1; // inclusive bounds
    int Pixels = 0;
    bool Empty() const { return Pixels == 0; }
};

TInk InkOf(const TBitmap32& surface) {
    TInk ink;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            if (*surface.PixelPtr(x, y) & 0xFFFFFF) {
                ink.Left = std::min(ink.Left, x);
                ink.Right = std::max(ink.Right, x);
                ink.Top = std::min(ink.Top, y);
                ink.Bottom = std::max(ink.Bottom, y);
                ++ink.Pixels;
            }
    return ink;
}

TBitmap32 Draw(const TFontSpec& font, const std::string& text, int width = 200, int height = 60,
               int x = 0, int y = 0, int tabStop = 8) {
    TBitmap32 surface(width, height);
    surface.SetFont(font);
    surface.TabbedTextOut(x, y, text, tabStop);
    return surface;
}

} // namespace

TEST(TextMetrics, GrowWithPointSize) {
    for (const char* face : {"DejaVu Sans", "Liberation Sans", "Liberation Serif"}) {
        int lastWidth = 0, lastHeight = 0;
        for (int size : {6, 8, 10, 12, 16, 24, 36}) {
            TBitmap32 surface;
            surface.SetFont(MakeFont(face, size));
            int w = surface.TextWidth("The quick brown fox");
            int h = surface.TextHeight("|");
            EXPECT_GT(w, lastWidth) << face << " " << size;
            EXPECT_GT(h, lastHeight) << face << " " << size;
            // The cell is taller than the em (points at 96 DPI) but not absurdly so.
            EXPECT_GE(h, FontPixelSize(size)) << face << " " << size;
            EXPECT_LE(h, FontPixelSize(size) * 2) << face << " " << size;
            lastWidth = w;
            lastHeight = h;
        }
    }
}

TEST(TextMetrics, PixelSizeFollowsDisplayDpi) {
    EXPECT_EQ(DisplayDpi(), 96);
    EXPECT_EQ(FontPixelSize(12), 16);
    EXPECT_EQ(FontPixelSize(8), 11); // 10.67 rounded
    int height96 = TTextRenderer::Height(MakeFont("DejaVu Sans", 12));
    SetDisplayDpi(192);
    EXPECT_EQ(FontPixelSize(12), 32);
    int height192 = TTextRenderer::Height(MakeFont("DejaVu Sans", 12));
    SetDisplayDpi(0); // unknown: back to 96
    EXPECT_EQ(DisplayDpi(), 96);
    EXPECT_NEAR(height192, 2 * height96, 1);
    // Absurd sizes stay drawable.
    EXPECT_EQ(FontPixelSize(100000), 1024);
    EXPECT_EQ(FontPixelSize(-12), 16);
}

TEST(TextMetrics, BoldIsWider) {
    for (const char* face : {"DejaVu Sans", "Liberation Sans", "Liberation Serif", "Tahoma"}) {
        int regular = TTextRenderer::Width(MakeFont(face, 12), "Bold text is wider");
        int bold = TTextRenderer::Width(MakeFont(face, 12, fsBold), "Bold text is wider");
        EXPECT_GT(bold, regular) << face;
    }
}

TEST(TextMetrics, TabsExpandToStops) {
    TFontSpec font = MakeFont("DejaVu Sans", 10);
    int a = TTextRenderer::Width(font, "a");
    int b = TTextRenderer::Width(font, "b");
    int abc = TTextRenderer::Width(font, "abc");
    ASSERT_LT(a, 40);
    struct Case {
        std::string text;
        int tabStop;
        int width;
    } cases[] = {
        {"a\tb", 40, 40 + b},
        {"\tb", 40, 40 + b},
        {"a\t", 40, 40},
        {"\t\t", 40, 80},
        {"a\t\tb", 40, 80 + b},
        // A piece ending exactly on a stop moves on to the next one.
        {"abc\tb", abc, 2 * abc + b},
        {"", 40, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTextRenderer::TabbedExtent(font, c.text, c.tabStop).cx, c.width) << c.text;
    EXPECT_EQ(TTextRenderer::TabbedExtent(font, "", 40).cy, 0);
    EXPECT_EQ(TTextRenderer::TabbedExtent(font, "a", 40).cy, TTextRenderer::Height(font));
    // Without a stop, tabs go to multiples of eight average character widths.
    int defaultStop = TTextRenderer::TabbedExtent(font, "\t", 0).cx;
    EXPECT_GT(defaultStop, 8 * a / 2);
    EXPECT_EQ(TTextRenderer::TabbedExtent(font, "a\t\t", -5).cx, 2 * defaultStop);
    EXPECT_EQ(TTextRenderer::Width(font, "a\t"), defaultStop);

    // The drawn text follows the same stops: the piece after the tab starts at the stop.
    TBitmap32 surface = Draw(font, "\tI", 200, 40, 7, 0, 40);
    TInk ink = InkOf(surface);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.Left, 47);
    EXPECT_LE(ink.Left, 47 + 4);
    // Stops counted from another origin, also for text scrolled off to the left.
    struct OriginCase {
        int x;
        std::string text;
        int stop;
    } origins[] = {{7, "\tI", 40}, {-30, "abc\tI", 0}, {-130, "abc\tI", -80}};
    for (const OriginCase& c : origins) {
        ASSERT_LT(c.x + abc, c.stop + 40);
        TBitmap32 shifted(200, 40);
        shifted.SetFont(font);
        shifted.TabbedTextOut(c.x, 0, c.text, 40, 0);
        TInk from = InkOf(shifted);
        if (c.stop < -10) {
            EXPECT_TRUE(from.Empty()) << c.x;
            continue;
        }
        ASSERT_FALSE(from.Empty()) << c.x;
        EXPECT_GE(from.Left, c.stop) << c.x;
        EXPECT_LE(from.Left, c.stop + 4) << c.x;
    }
}

// Parts of one line measured from a single shaping agree with measuring each part alone,
// tabs included, wherever the cut falls between words.
TEST(TextMetrics, LineMeasureAgreesWithTabbedExtent) {
    const TFontSpec font = MakeFont("DejaVu Sans", 10);
    const std::string line = "alpha beta\tgamma  delta\t\tepsilon zeta eta theta";
    for (int tabStop : {0, 8, 37}) {
        TLineMeasure measure(font, line, tabStop);
        for (size_t from = 0; from <= line.size(); ++from) {
            if (from > 0 && line[from - 1] != ' ' && line[from - 1] != '\t') continue;
            measure.Start(from);
            for (size_t to = from; to <= line.size(); ++to) {
                if (to < line.size() && line[to] != ' ' && line[to] != '\t') continue;
                const std::string part = line.substr(from, to - from);
                EXPECT_EQ(measure.ExtendTo(to), TTextRenderer::TabbedExtent(font, part, tabStop).cx)
                    << "tab " << tabStop << " [" << part << "]";
            }
        }
        // Stopping at a limit: the part ends where it first passed it.
        measure.Start(0);
        EXPECT_FALSE(measure.ExtendWithin(line.size(), 40));
        EXPECT_GT(measure.Width(), 40);
        EXPECT_LT(measure.End(), line.size());
    }
}

TEST(TextMetrics, ControlCharactersTakeNoRoom) {
    TFontSpec font = MakeFont("Liberation Sans", 12);
    EXPECT_EQ(TTextRenderer::Width(font, "abc\r\n"), TTextRenderer::Width(font, "abc"));
    EXPECT_EQ(TTextRenderer::Width(font, "\r\n"), 0);
    EXPECT_TRUE(InkOf(Draw(font, "\r\n\x01")).Empty());
}

TEST(TextFonts, MissingFaceFallsBack) {
    for (const char* face : {"Tahoma", "No Such Face At All", ""}) {
        TFontSpec font = MakeFont(face, 12);
        EXPECT_GT(TTextRenderer::Width(font, "Fallback"), 20) << face;
        EXPECT_GT(TTextRenderer::Height(font), 12) << face;
        EXPECT_FALSE(InkOf(Draw(font, "Fallback")).Empty()) << face;
    }
}

TEST(TextFonts, CharacterMissingFromFaceComesFromAnother) {
    // Liberation has no snowman; DejaVu does. A character no font has draws the missing-glyph
    // box of the requested face instead.
    TFontSpec font = MakeFont("Liberation Sans", 20);
    TBitmap32 fallback = Draw(font, "\u2603");
    TBitmap32 missing = Draw(font, "\U0010FFFD");
    TInk ink = InkOf(fallback);
    ASSERT_FALSE(ink.Empty());
    EXPECT_NE(ink.Pixels, InkOf(missing).Pixels);
    // Text in other scripts and invalid UTF-8 draw without trouble.
    EXPECT_FALSE(InkOf(Draw(font, "Привет Ελλάδα €")).Empty());
    EXPECT_FALSE(InkOf(Draw(font, std::string("ab\xC3\x28\xFF", 5))).Empty());
}

TEST(TextShaping, APieceIsShapedOnceUntilTextOrFontChanges) {
    const TFontSpec font = MakeFont("DejaVu Sans", 11);
    const std::string text = "Cached 42 %\tpiece";
    const TBitmap32 first = Draw(font, text);
    const int width = TTextRenderer::Width(font, text);
    const uint64_t shaped = TTextRenderer::PiecesShaped();
    // The same text again, measured and drawn: nothing is shaped, and it looks the same.
    EXPECT_EQ(TTextRenderer::Width(font, text), width);
    const TBitmap32 again = Draw(font, text);
    EXPECT_EQ(TTextRenderer::PiecesShaped(), shaped);
    ASSERT_EQ(again.Width(), first.Width());
    EXPECT_TRUE(std::equal(first.Bits(), first.Bits() + size_t(first.Width()) * first.Height(),
                           again.Bits()));

    struct Case {
        const char* name;
        TFontSpec font;
        std::string text;
    };
    TFontSpec bigger = font, bold = font;
    bigger.Size = 16;
    bold.Style = fsBold;
    for (const Case& c : {Case{"other text", font, "Cached 42 %\tpieces"},
                          Case{"other size", bigger, text}, Case{"bold", bold, text}}) {
        const uint64_t before = TTextRenderer::PiecesShaped();
        const int w = TTextRenderer::Width(c.font, c.text);
        EXPECT_GT(TTextRenderer::PiecesShaped(), before) << c.name;
        EXPECT_NE(w, width) << c.name;
    }

    // Dropping the fonts drops what was shaped with them; the text comes out the same.
    {
        TFontCache& cache = TFontCache::Instance();
        std::lock_guard<std::mutex> lock(cache.Mutex());
        cache.Clear();
    }
    const uint64_t before = TTextRenderer::PiecesShaped();
    EXPECT_EQ(TTextRenderer::Width(font, text), width);
    EXPECT_GT(TTextRenderer::PiecesShaped(), before);
}

TEST(TextShaping, ManyDifferentTextsStayMeasuredRight) {
    // More texts than a font keeps shaped: the cache starts again and every width still
    // matches a fresh measurement.
    const TFontSpec font = MakeFont("Liberation Sans", 10);
    std::vector<int> widths;
    for (int i = 0; i < 600; ++i) widths.push_back(TTextRenderer::Width(font, std::to_string(i * 7919)));
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(TTextRenderer::Width(font, std::to_string(i * 7919)), widths[size_t(i)]) << i;
    const std::string longText(2000, 'x');
    EXPECT_EQ(TTextRenderer::Width(font, longText), TTextRenderer::Width(font, longText));
}

TEST(TextFonts, EverySizeOfAFontReadsOneMappingOfItsFile) {
    std::string file;
    for (int size : {9, 10, 12, 14, 20}) {
        const TFontSpec font = MakeFont("DejaVu Sans", size);
        EXPECT_GT(TTextRenderer::Width(font, "Shared"), 0) << size;
        TFontCache& cache = TFontCache::Instance();
        std::lock_guard<std::mutex> lock(cache.Mutex());
        TFontCache::TFont* resolved = cache.Resolve(font);
        ASSERT_NE(resolved, nullptr);
        file = resolved->Primary->Key().File;
    }
    std::ifstream maps("/proc/self/maps");
    int mappings = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
            ++mappings;
    EXPECT_EQ(mappings, 1) << file;
}

TEST(TextDrawing, CoverageLandsInTheBlueByte) {
    struct Case {
        TFontQuality quality;
        bool greyLevels;
    } cases[] = {{fqDefault, true}, {fqClearType, true}, {fqNonAntialiased, false}};
    for (const Case& c : cases) {
        TBitmap32 surface = Draw(MakeFont("DejaVu Sans", 24, 0, c.quality), "HOW", 120, 40);
        int full = 0, partial = 0;
        for (int i = 0; i < surface.Width() * surface.Height(); ++i) {
            TColor32 p = surface.Bits()[i];
            EXPECT_EQ(AlphaComponent(p), 0) << c.quality; // alpha is the caller's
            EXPECT_EQ(RedComponent(p), BlueComponent(p)) << c.quality;
            EXPECT_EQ(GreenComponent(p), BlueComponent(p)) << c.quality;
            if (BlueComponent(p) == 255)
                ++full;
            else if (BlueComponent(p) != 0)
                ++partial;
        }
        EXPECT_GT(full, 50) << c.quality; // the stems of H are solid
        if (c.greyLevels)
            EXPECT_GT(partial, 20) << c.quality;
        else
            EXPECT_EQ(partial, 0) << c.quality;
    }
}

TEST(TextDrawing, InkStaysInTheCellAndIsClipped) {
    TFontSpec font = MakeFont("Liberation Serif", 14);
    int height = TTextRenderer::Height(font);
    TSize32 extent = TTextRenderer::TabbedExtent(font, "Hxg", 8);
    TInk ink = InkOf(Draw(font, "Hxg", 100, 60, 10, 5));
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.Left, 10);
    EXPECT_LE(ink.Right, 10 + extent.cx);
    EXPECT_GE(ink.Top, 5);
    EXPECT_LT(ink.Bottom, 5 + height);
    EXPECT_GT(ink.Bottom, 5 + height / 2); // the descender of g

    // Drawing partly or wholly off the surface writes nothing outside it.
    for (auto [x, y] : {std::pair{-30, -10}, {90, 50}, {-1000, 0}, {0, -1000}, {5000, 5000}}) {
        TBitmap32 small = Draw(font, "Clipped text", 40, 12, x, y);
        EXPECT_EQ(small.Width(), 40);
    }
    TBitmap32 empty;
    empty.SetFont(font);
    empty.TabbedTextOut(0, 0, "nothing", 8);
    EXPECT_TRUE(empty.Empty());
}

TEST(TextDrawing, DrawsOverWhatIsThere) {
    TFontSpec font = MakeFont("DejaVu Sans", 16);
    TBitmap32 once = Draw(font, "O");
    TBitmap32 twice = Draw(font, "O");
    twice.TabbedTextOut(0, 0, "O", 8);
    bool darker = false;
    for (int i = 0; i < once.Width() * once.Height(); ++i) {
        EXPECT_GE(BlueComponent(twice.Bits()[i]), BlueComponent(once.Bits()[i]));
        darker |= BlueComponent(twice.Bits()[i]) > BlueComponent(once.Bits()[i]);
    }
    EXPECT_TRUE(darker); // edge coverage accumulates like white painted twice
}

TEST(TextDrawing, StylesChangeTheInk) {
    TFontSpec plain = MakeFont("Liberation Sans", 16);
    TInk base = InkOf(Draw(plain, "ace"));
    int width = TTextRenderer::Width(plain, "ace");
    struct Case {
        unsigned style;
        bool fullRowBelowBaseline;
    } cases[] = {{fsUnderline, true}, {fsStrikeOut, false}, {fsItalic, false}, {fsBold, false}};
    for (const Case& c : cases) {
        TFontSpec font = plain;
        font.Style = c.style;
        TBitmap32 surface = Draw(font, "ace");
        TInk ink = InkOf(surface);
        EXPECT_NE(ink.Pixels, base.Pixels) << c.style;
        // Underline and strike-out run the width of the text in one solid row.
        if (c.style == fsUnderline || c.style == fsStrikeOut) {
            bool solidRow = false;
            for (int y = 0; y < surface.Height() && !solidRow; ++y) {
                int solid = 0;
                for (int x = 0; x < width; ++x)
                    solid += BlueComponent(*surface.PixelPtr(x, y)) == 255;
                if (solid == width) {
                    solidRow = true;
                    if (c.fullRowBelowBaseline)
                        EXPECT_GT(y, base.Bottom);
                    else
                        EXPECT_LT(y, base.Bottom);
                }
            }
            EXPECT_TRUE(solidRow) << c.style;
        }
    }
}

// A line kept as coverage and merged in its colour gives the pixels of the same line drawn in
// colour and merged: over a background, clipped on every side, overlapping glyphs, translucent.
TEST(TextDrawing, CoverageMaskMergesAsTheLineInColour) {
    struct Case {
        const char* text;
        unsigned style;
        int x, y, rows;  // where the mask lands, and how many of its rows are drawn
        TColor32 color;
    } cases[] = {
        {"Hello, wörld", 0, 3, 2, 99, 0xFFFFFFFF},
        {"fi ffl Ww AV", fsBold | fsUnderline, -7, -5, 99, 0x80FF8040},
        {"Tab\there", fsItalic | fsStrikeOut, 40, 10, 9, 0x40102030},
        {"cut off at the right edge", 0, 50, 30, 99, 0xC0000000},
        {"invisible", 0, 0, 0, 99, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        const TFontSpec font = MakeFont("DejaVu Sans", 14, c.style);
        const TSize32 ext = TTextRenderer::TabbedExtent(font, c.text, 8);
        const int w = ext.cx + 8, h = ext.cy;
        TBitmap32 background(120, 40);
        for (int i = 0; i < 120 * 40; ++i)
            background.Bits()[i] = TColor32(0x60000000u + i * 2654435761u % 0xFFFFFF);

        // In colour: coverage on a cleared layer, turned into the colour's pixels, merged.
        TBitmap32 layer(w, h);
        layer.Clear(0);
        TTextRenderer::TabbedTextOut(layer, font, 2, 0, c.text, 8, 0);
        for (int i = 0; i < w * h; ++i) {
            TColor32& p = layer.Bits()[i];
            if (p != 0) p = (p & 0xFF) << 24 | (c.color & 0x00FFFFFF);
        }
        layer.DrawMode = dmBlend;
        layer.CombineMode = cmMerge;
        layer.MasterAlpha = AlphaComponent(c.color);
        TBitmap32 expected = background;
        const int rows = std::min(c.rows, h);
        layer.DrawTo(expected, TRect{c.x, c.y, c.x + w, c.y + rows}, TRect{0, 0, w, rows});

        TCoverageMask mask;
        mask.SetSize(w, h);
        TTextRenderer::TabbedTextOut(mask, font, 2, 0, c.text, 8, 0);
        TBitmap32 got = background;
        mask.DrawTo(got, c.x, c.y, c.rows, c.color);
        EXPECT_TRUE(std::equal(got.Bits(), got.Bits() + 120 * 40, expected.Bits())) << c.text;
    }
    // A mask past a surface's limits is empty, as a surface would be, and draws nothing.
    TCoverageMask huge;
    huge.SetSize(40000, 40000);
    EXPECT_TRUE(huge.Empty());
    EXPECT_TRUE(huge.Bits.empty());
}

// Writes sample renderings for looking at: VANTOREL_SAMPLES_DIR=/tmp/samples tests_graphics
TEST(TextSamples, WritePngs) {
    const char* dir = std::getenv("VANTOREL_SAMPLES_DIR");
    if (dir == nullptr) GTEST_SKIP() << "VANTOREL_SAMPLES_DIR not set";
    struct Sample {
        const char* name;
        TFontSpec font;
    } samples[] = {
        {"tahoma8", MakeFont("Tahoma", 8)},
        {"dejavu12", MakeFont("DejaVu Sans", 12)},
        {"dejavu12_bold", MakeFont("DejaVu Sans", 12, fsBold)},
        {"dejavu12_italic_underline", MakeFont("DejaVu Sans", 12, fsItalic | fsUnderline)},
        {"liberation_serif16_strike", MakeFont("Liberation Serif", 16, fsStrikeOut)},
        {"liberation_sans10_mono", MakeFont("Liberation Sans", 10, 0, fqNonAntialiased)},
        {"liberation_sans10_cleartype", MakeFont("Liberation Sans", 10, 0, fqClearType)},
        {"liberation_sans10_default", MakeFont("Liberation Sans", 10)},
        {"liberation_mono14_bold_italic", MakeFont("Liberation Mono", 14, fsBold | fsItalic)},
        {"dejavu24", MakeFont("DejaVu Sans", 24)},
    };
    const std::string lines[] = {"CPU: 12.3%\tRAM: 1,234 MB", "The quick brown fox jumps — 09:41",
                                 "Äöü ßéè Привет ☃ €"};
    for (const Sample& s : samples) {
        int lineHeight = TTextRenderer::Height(s.font) + 2;
        TBitmap32 coverage(420, 3 * lineHeight + 8);
        coverage.SetFont(s.font);
        for (int i = 0; i < 3; ++i) coverage.TabbedTextOut(4, 4 + i * lineHeight, lines[i], 100);
        // What the text output makes of it: alpha from the blue byte, drawn dark on light.
        TBitmap32 shown(coverage.Width(), coverage.Height());
        for (int i = 0; i < coverage.Width() * coverage.Height(); ++i) {
            int a = BlueComponent(coverage.Bits()[i]);
            int v = 250 - a * 230 / 255;
            shown.Bits()[i] = Color32(v, v, v + (255 - v) / 4, 255);
        }
        ASSERT_TRUE(SavePng(shown, std::string(dir) + "/" + s.name + ".png"));
    }
}
