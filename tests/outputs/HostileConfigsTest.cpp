// Extreme keys, for every output type: loading and two refreshes stay inside the surface,
// without overflow (the sanitizer build stops on any), unbounded allocation or a hang.
#include <gtest/gtest.h>

#include <string>

#include "OutputTestSupport.h"
#include "model/ClassRegistry.h"
#include "outputs/OutputBase.h"
#include "outputs/Outputs.h"
#include "outputs/TextOutput.h"

using namespace vantorel;
using namespace vantorel::testing;

namespace {

const char* const kTypes[] = {"TTextOutput",      "TGraphOutput",   "TProgressbarOutput",
                              "THistogramOutput", "TAnalogOutput",  "TPieOutput",
                              "TRectangleOutput", "TEllipseOutput", "TRoundedRectOutput",
                              "TLineOutput",      "TImageOutput",   "TImageMeterOutput"};

const std::string kMax = "2147483647", kMin = "-2147483648";

// Each case is tried on every type; keys a type does not know are ignored by it.
const std::string kCases[] = {
    // Rectangles at the ends of int, both ways round, with every offset at its end too.
    "Left=" + kMin + "\nTop=" + kMin + "\nRight=" + kMax + "\nBottom=" + kMax + "\n",
    "Left=" + kMax + "\nTop=" + kMax + "\nRight=" + kMin + "\nBottom=" + kMin + "\n",
    "Left=0\nTop=0\nRight=" + kMax + "\nBottom=20\nLineWidth=" + kMax + "\nLineAngle=" + kMin +
        "\n",
    // Borders, grids, shadows and roundness.
    "Left=-1000000\nTop=-1000000\nRight=1000000\nBottom=1000000\nAddBorder=1\nBorderColor="
    "FF00FF00\nBorderWidth=2000000000\nGrid=1\nGridX=1\nGridY=1\nFilled=0\n",
    "Left=0\nTop=0\nRight=60\nBottom=40\nFilled=1\nDoShadow=1\nShadowXOffset=" + kMin +
        "\nShadowYOffset=" + kMax + "\nRoundness=" + kMin + "\n",
    "Left=0\nTop=0\nRight=60\nBottom=40\nFilled=1\nDoShadow=1\nShadowXOffset=" + kMax +
        "\nShadowYOffset=" + kMin + "\nRoundness=" + kMax + "\nGridX=" + kMax + "\nGrid=1\n",
    // Text: spacing, shadows, scrolling, padding and alignment at their ends.
    "Left=0\nTop=0\nRight=60\nBottom=40\nText=a%bb%bc\nLineSpacing=" + kMax +
        "\nAlignVertical=1\nTextShadow=1\nTextShadowXOffset=" + kMax +
        "\nTextShadowYOffset=" + kMin + "\n",
    "Left=0\nTop=0\nRight=60\nBottom=40\nText=a%bb%bc\nLineSpacing=" + kMin +
        "\nAlignVertical=2\nScroll=1\nScrollType=1\nScrollVerticalOffset=" + kMin +
        "\nScrollDirection=3\nScrollInterval=0\n",
    "Left=0\nTop=0\nRight=60\nBottom=40\nText=%v %v\nScroll=1\nScrollInterval=" + kMin +
        "\nScrollVerticalOffset=" + kMax + "\nScrollType=1\nMinDigitsBeforeDP=" + kMax +
        "\nNrOfDecimals=" + kMax + "\nTabSize=" + kMin + "\n",
    "Left=0\nTop=0\nRight=60\nBottom=40\nText=x\tyyyyyyyyyyyy zzzzz\nTabSize=" + kMax +
        "\nWordWrap=1\nTruncateText=1\nAlign=1\nFontSize=" + kMax + "\n",
    // Graph, bar, histogram, dial and pie keys at their ends.
    "Left=0\nTop=0\nRight=60\nBottom=40\nMin=-1e308\nMax=1e308\nHistoryLength=" + kMax +
        "\nMovingAverageSpan=" + kMax + "\nStartAngle=" + kMin + "\nSweep=" + kMax +
        "\nInnerRadius=" + kMax + "\nBaseWidth=" + kMin + "\nSplitSpacing=" + kMin +
        "\nOffset=" + kMax + "\nPosition=" + kMin + "\nNumLoops=" + kMax + "\nGradient=" + kMax +
        "\nMasterAlpha=" + kMin + "\nPointerType=" + kMax + "\n",
};

TEST(HostileConfigs, EveryOutputTypeLoadsAndPaints) {
    ClassRegistry registry;
    RegisterOutputs(registry);
    for (const char* type : kTypes) {
        for (const std::string& keys : kCases) {
            MeterBench b;
            b.frame.SetSize(50, 40);
            for (int offset : {0, -2147483647, 2147483647}) {
                auto output = registry.CreateOutput(type, b.frame);
                ASSERT_TRUE(output) << type;
                auto* base = dynamic_cast<TOutputBase*>(output.get());
                ASSERT_TRUE(base) << type;
                base->OffsetX = offset;
                base->OffsetY = -offset;
                TMemIniFile ini = TMemIniFile::FromText("[O]\n" + keys);
                base->LoadFromIni(ini, "O");
                auto meter = std::make_unique<TVanObject>();
                meter->Name = "M";
                meter->Source = std::make_unique<ScriptedSource>();
                static_cast<ScriptedSource&>(*meter->Source).Values = {"-1e308", "123456.5",
                                                                       "1e308"};
                base->Owner = meter.get();
                for (int frame = 0; frame < 2; ++frame) {
                    b.ticks.Advance(1000);
                    output->Paint();
                    output->DrawBorder();
                }
                SCOPED_TRACE(std::string(type) + "\n" + keys);
                EXPECT_LE(base->Width(), 2 * kMaxCoordinate);
            }
        }
    }
}

// What a key can make a text output allocate is bounded: padding, the template and the laid
// out text.
TEST(HostileConfigs, TextOutputAllocationsAreBounded) {
    MeterBench b;
    auto& pad = b.Add<TTextOutput>("G", "P", "Text=%v\nMinDigitsBeforeDP=2147483647\n", {"5"});
    EXPECT_LE(pad.FormatText(pad.Text, "5").size(), 256u);
    PaintTimes(pad, 1);

    const std::string huge(3 * kMaxTextBytes, 'w');
    auto& big = b.Add<TTextOutput>("G", "B", "Text=" + huge + "\nRight=50\nBottom=20\n");
    EXPECT_LE(big.Text.size(), kMaxTextBytes);
    // A template full of "%v" and a long value: the shown text is cut, not multiplied.
    auto& many = b.Add<TTextOutput>("G", "V", "Text=" + std::string(200000, 'x') + "%v%v%v%v\n",
                                    {std::string(900000, '7')});
    EXPECT_LE(many.FormatText(many.Text, std::string(900000, 'v')).size(), kMaxTextBytes);
    PaintTimes(many, 1);
}

// Maths that join other meters' texts, each joining the next meter three times: a few lines
// of config whose texts would triple down the chain. What a refresh joins stays bounded, and
// the short joins at the chain's end are whole.
TEST(HostileConfigs, JoinedMathsTextsAreBounded) {
    MeterBench b;
    constexpr int kChain = 40;
    for (int i = 0; i < kChain; ++i) {
        const std::string next = "G_M" + std::to_string(i + 1);
        const std::string maths = "AllowMaths=1\nMathsString=" + next + "+" + next + "+" + next;
        b.Add<TTextOutput>("G", "M" + std::to_string(i),
                           "Text=%v\n" + (i + 1 < kChain ? maths + "\n" : std::string()), {"word"});
    }
    for (int round = 0; round < 2; ++round) {
        BeginRefresh();
        size_t total = 0;
        for (auto& meter : b.meters) {
            const std::string value = meter->Output->GetValue();
            EXPECT_LE(value.size(), kMaxJoinedText);
            total += value.size();
        }
        EXPECT_LE(total, kMaxJoinedPerRefresh + kMaxJoinedText);
        EXPECT_EQ(b.meters[kChain - 2]->Output->GetValue(), " word word word");
    }
}

} // namespace
