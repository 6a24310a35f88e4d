// The renderer at 96, 144 and 192 dpi: a layout designed at 96 dpi keeps its layout at
// dpi / 96 times the size, with text and lines drawn at that resolution.
#include <gtest/gtest.h>

#include <cmath>

#include "AppTestSupport.h"

using namespace vantorel::testing;

namespace {

// Rows and columns where a channel of the colour `rgb` is drawn at least half opaque, in the
// box x0..x1, y0..y1 (exclusive).
struct Ink {
    int top = -1, bottom = -1, left = -1, right = -1;
    int Height() const { return top < 0 ? 0 : bottom - top + 1; }
};
Ink FindInk(const Image& img, int x0, int y0, int x1, int y1) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if ((img.At(x, y) >> 24) >= 128) {
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
                if (ink.left < 0 || x < ink.left) ink.left = x;
                if (x > ink.right) ink.right = x;
            }
    return ink;
}

struct Rendered {
    Image img;
    Ink plainH, tabbedH;
    int borderRun = 0; // yellow pixels from the box's left edge along its middle row
    bool crispBox = true;
};

// A 100 x 100 layout designed at 96 dpi at screen offset (10, 10): an "H" in the band of rows
// 0..30, an "H" after a 50-pixel tab stop in the band 30..60, and a blue box with a one-pixel
// yellow border at (10, 65) sized 40 x 20.
Rendered Render(int dpi) {
    TempFolder dir;
    const std::string config =
        dir.Write("Configs/dpi.ini",
                  "[Project]\nWidth=100\nHeight=100\nOffsetX=10\nOffsetY=10\n"
                  "[Source 0]\nType=TTextOnlyCollector\n[Output 0]\nType=TTextOutput\n"
                  "FontName=DejaVu Sans\nFontSize=14\nFontColor=FFFFFFFF\nText=H\n"
                  "Left=10\nTop=10\nRight=110\nBottom=40\n"
                  "[Source 1]\nType=TTextOnlyCollector\n[Output 1]\nType=TTextOutput\n"
                  "FontName=DejaVu Sans\nFontSize=14\nFontColor=FFFFFFFF\nText=%tabH\nTabSize=50\n"
                  "Left=10\nTop=40\nRight=110\nBottom=70\n"
                  "[Source 2]\nType=TTextOnlyCollector\n[Output 2]\nType=TTextOutput\nText=%sp\n"
                  "Left=20\nTop=75\nRight=60\nBottom=95\nAddBackground=1\nBackground=FF0000FF\n"
                  "AddBorder=1\nBorderColor=FFFFFF00\n");
    const std::string png = dir / "out.png";
    RunResult r = RunVantorel({"--render", config, "--dpi", std::to_string(dpi), "--out", png});
    Rendered out;
    EXPECT_EQ(r.status, 0) << r.out;
    if (!ReadPng(png, out.img)) {
        ADD_FAILURE() << "no PNG at " << dpi << " dpi";
        return out;
    }
    const double s = dpi / 96.0;
    const int band = int(std::lround(30 * s));
    const int boxTop = int(std::lround(65 * s));
    out.plainH = FindInk(out.img, 0, 0, out.img.width, band);
    out.tabbedH = FindInk(out.img, 0, band, out.img.width, 2 * band);
    const int left = int(std::lround(10 * s)), right = int(std::lround(50 * s));
    const int bottom = int(std::lround(85 * s));
    const int middle = (boxTop + bottom) / 2;
    while (left + out.borderRun < right && out.img.At(left + out.borderRun, middle) == 0xFFFFFF00u)
        ++out.borderRun;
    // Nothing in the box but the two colours: no edge falls between pixels.
    for (int y = boxTop + 1; y < bottom - 1; ++y)
        for (int x = left; x < right - 1; ++x) {
            const uint32_t c = out.img.At(x, y);
            if (c != 0xFFFFFF00u && c != 0xFF0000FFu) out.crispBox = false;
        }
    return out;
}

TEST(DpiRender, LayoutScalesWithTheDpiAndStaysCrisp) {
    const Rendered base = Render(96);
    ASSERT_EQ(base.img.width, 100);
    ASSERT_EQ(base.img.height, 100);
    ASSERT_GT(base.plainH.Height(), 10);
    ASSERT_GT(base.tabbedH.Height(), 10);
    EXPECT_EQ(base.borderRun, 1);
    EXPECT_TRUE(base.crispBox);
    const int tabShift = base.tabbedH.left - (base.plainH.left + 50);

    struct Case {
        int dpi;
        int width, height, borderRun;
    };
    for (const Case c : {Case{144, 150, 150, 2}, Case{192, 200, 200, 2}}) {
        SCOPED_TRACE(c.dpi);
        const double s = c.dpi / 96.0;
        const Rendered r = Render(c.dpi);
        EXPECT_EQ(r.img.width, c.width);
        EXPECT_EQ(r.img.height, c.height);
        // The glyphs are drawn at the new size, not enlarged: their height follows the scale
        // to within the rounding of hinting.
        EXPECT_NEAR(r.plainH.Height(), base.plainH.Height() * s, 1.5) << r.plainH.Height();
        EXPECT_NEAR(r.plainH.top, base.plainH.top * s, 2.0);
        // The tab stop moves with the scale, so columns stay where they were designed.
        EXPECT_NEAR(r.tabbedH.left - r.plainH.left, (50 + tabShift) * s, 2.0);
        EXPECT_EQ(r.borderRun, c.borderRun);
        EXPECT_TRUE(r.crispBox);
    }
}

TEST(DpiRender, RejectsADpiOutOfRange) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/empty.ini", "[Project]\nWidth=10\nHeight=10\n");
    for (const char* bad : {"0", "47", "481", "many", "-96"}) {
        RunResult r = RunVantorel({"--render", config, "--dpi", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.out.find("--dpi needs dots per inch from 48 to 480"), std::string::npos)
            << r.out;
    }
}

} // namespace
