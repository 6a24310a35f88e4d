/*
 * Tests TDisplayScaledIni, a view over an ini file that, for one section and one output type,
 * scales length keys by the display DPI over 96 when they are read. Other sections, and keys that
 * are not lengths for that type, read as written, and writes go through unscaled. The second test
 * runs AssembleMeters at several DPIs and checks that the frame size, the output's offset and the
 * lengths an output reads all come out scaled.
 */
#include "model/DisplayScaledIni.h"

#include <gtest/gtest.h>

#include "graphics/Bitmap32.h"
#include "graphics/Font.h"
#include "model/ClassRegistry.h"
#include "model/MeterAssembly.h"

using namespace vantorel;

namespace {

// Sets the display's DPI for one test.
class DpiScope {
public:
    // The DPI is global, so it is restored when the scope ends, and later tests see the previous
    // value.
    explicit DpiScope(int dpi) : previous_(DisplayDpi()) { SetDisplayDpi(dpi); }
    ~DpiScope() { SetDisplayDpi(previous_); }

private:
    int previous_;
};

TEST(DisplayScaledIni, LengthsOfTheOutputSectionComeInDisplayPixels) {
    const TMemIniFile ini = TMemIniFile::FromText(
        "[Output 0]\nType=TTextOutput\nLeft=10\nTop=-3\nRight=11\nBottom=x\nTabSize=50\n"
        "FontSize=8\nLineWidth=3\nSplitSpacing=7\n"
        "[Output 1]\nLeft=10\nSplitSpacing=7\n"
        "[Output 2]\nSplitSpacing=10\nSplitByPercent=1\n");
    struct Case {
        int dpi;
        const char* section;
        const char* type;
        const char* key;
        int expected;
    };
    // Worked numbers: at 192 the factor is 2 (10 gives 20, -3 gives -6); at 144 it is 1.5 (10
    // gives 15, 11 gives 16.5 and so 17). Section and key names match regardless of case.
    // LineWidth is scaled only for TLineOutput, and SplitSpacing only for TProgressbarOutput when
    // SplitByPercent is off.
    const Case cases[] = {
        {192, "Output 0", "TTextOutput", "Left", 20},
        {192, "output 0", "TTextOutput", "top", -6},
        {144, "Output 0", "TTextOutput", "Left", 15},
        {144, "Output 0", "TTextOutput", "Right", 17}, // 16.5 rounds away from zero
        {192, "Output 0", "TTextOutput", "Bottom", 0}, // unreadable: the reader's default
        {192, "Output 0", "TTextOutput", "TabSize", 100},
        {192, "Output 0", "TTextOutput", "BorderWidth", 2}, // missing: the default, scaled
        {144, "Output 0", "TTextOutput", "GridX", 15},
        {192, "Output 0", "TTextOutput", "FontSize", 8},  // points: the font's DPI does it
        {192, "Output 0", "TTextOutput", "LineWidth", 3}, // not a length of a text output
        {192, "Output 0", "TLineOutput", "LineWidth", 6},
        {192, "Output 0", "TLineOutput", "SplitSpacing", 7},
        {192, "Output 1", "TProgressbarOutput", "SplitSpacing", 14},
        {192, "Output 2", "TProgressbarOutput", "SplitSpacing", 10}, // percent
        {96, "Output 0", "TTextOutput", "Left", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + " at " + std::to_string(c.dpi));
        DpiScope dpi(c.dpi);
        // Each case reads from its own copy of the file.
        TMemIniFile copy = ini;
        TDisplayScaledIni view(copy, c.section, c.type);
        EXPECT_EQ(view.ReadInteger(c.section, c.key, 0), c.expected);
    }
    // Other sections read as written; writes land in the file unchanged.
    DpiScope dpi(192);
    TMemIniFile copy = ini;
    TDisplayScaledIni view(copy, "Output 0", "TTextOutput");
    EXPECT_EQ(view.ReadInteger("Output 1", "Left", 0), 10);
    // The write keeps 33 as given; the file does not store 66.
    view.WriteInteger("Output 0", "Left", 33);
    EXPECT_EQ(copy.ReadInteger("Output 0", "Left", 0), 33);
}

// Reads through whatever ini the assembly hands it and subtracts the scaled OffsetX, so the rect
// checks cover both the scaling and the offset.
class RectOutput : public TOutputContract {
public:
    explicit RectOutput(TBitmap32&) {}
    const char* ClassName() const override { return "TTextOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override {
        Rect.Left = float(ini.ReadInteger(section, "Left", 0) - OffsetX);
        Rect.Right = float(ini.ReadInteger(section, "Right", 0) - OffsetX);
        // A missing TabSize falls back to 8, which the view scales like a written value.
        TabSize = ini.ReadInteger(section, "TabSize", 8);
    }
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void Paint() override {}
    int TabSize = 0;
};

class PlainSource : public TSourceBase {
public:
    void SaveToIni(TCustomIniFile&, const std::string&) override {}
    void LoadFromIni(TCustomIniFile&, const std::string&) override {}
    std::unique_ptr<TSourceBase> Clone() const override { return std::make_unique<PlainSource>(); }
    std::string DefaultText() const override { return "%v"; }
    std::string GetValue() override { return "1"; }
    const char* ClassName() const override { return "TTextOnlyCollector"; }
    void SetFormatText(const std::string&) override {}
};

TEST(DisplayScaledIni, AssemblyBuildsTheFrameAndOutputsAtTheDisplayScale) {
    ClassRegistry registry;
    registry.Source<PlainSource>("TTextOnlyCollector");
    registry.Output<RectOutput>("TTextOutput");
    TMemIniFile ini = TMemIniFile::FromText(
        "[Project]\nWidth=100\nHeight=41\nOffsetX=10\n[Source 0]\nType=TTextOnlyCollector\n"
        "[Output 0]\nType=TTextOutput\nLeft=20\nRight=70\n");
    for (int dpi : {96, 144, 192}) {
        SCOPED_TRACE(dpi);
        DpiScope scope(dpi);
        // The scale factor: 1, 1.5 and 2.
        const double s = dpi / 96.0;
        TMeterList meters;
        TBitmap32 frame;
        std::unique_ptr<TBitmap32> staticLayer;
        AssembleMeters(ini, meters, frame, nullptr, staticLayer, registry);
        EXPECT_EQ(frame.Width(), int(100 * s));
        // At 144 the height is 41 * 1.5 = 61.5, which the view rounds to 62, while int() would
        // truncate it to 61.
        EXPECT_EQ(frame.Height(), dpi == 144 ? 62 : int(41 * s));
        ASSERT_EQ(meters.size(), 1u);
        auto& out = static_cast<RectOutput&>(*meters[0]->Output);
        EXPECT_EQ(out.OffsetX, int(10 * s));
        // At 144, Left is 20 * 1.5 - 15 = 15 and Right is 70 * 1.5 - 15 = 90, which is 10 * s and
        // 60 * s.
        EXPECT_FLOAT_EQ(out.Rect.Left, float(10 * s));
        EXPECT_FLOAT_EQ(out.Rect.Right, float(60 * s));
        EXPECT_EQ(out.TabSize, int(8 * s));
    }
}

} // namespace
