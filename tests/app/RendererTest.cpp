#include <gtest/gtest.h>

#include "AppTestSupport.h"

using namespace vantorel::testing;

namespace {

std::string TextMeter(int n, const std::string& source, const std::string& outputKeys,
                      const std::string& name = "") {
    std::string s = "[Source " + std::to_string(n) + "]\n" + source + "\n[Output " +
                    std::to_string(n) + "]\nType=TTextOutput\nFontName=DejaVu Sans\n" + outputKeys + "\n";
    if (!name.empty()) s += "[Meter " + std::to_string(n) + "]\nName=" + name + "\n";
    return s;
}

TEST(Renderer, ValuesFollowTheVirtualClock) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/clock.ini",
        "[Project]\nProjectName=Clocks\nWidth=200\nHeight=60\nInterval=1000\n" +
        TextMeter(0, "Type=TDateTimeCollector\nConfig=yyyy-mm-dd hh:nn:ss",
                  "Left=0\nTop=0\nRight=200\nBottom=20\nText=Now: %v", "Local") +
        TextMeter(1, "Type=TDateTimeCollector\nConfig=hh:nn\nTimeZone=America/New_York",
                  "Left=0\nTop=20\nRight=200\nBottom=40\nText=NY \"%v\"\nUpdateInterval=2000",
                  "NY"));
    RunResult r = RunVantorel({"--render", config, "--now", "2026-03-29 01:59:59", "--frames",
                               "3", "--values"},
                              "TZ=Europe/Berlin");
    ASSERT_EQ(r.status, 0) << r.out;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0],
              R"({"frame":0,"index":0,"name":"Local","group":"Clocks","type":"TTextOutput",)"
              R"("value":"2026-03-29 01:59:59","text":"Now: 2026-03-29 01:59:59"})");
    // One second later Berlin has moved its clocks forward an hour.
    EXPECT_NE(lines[2].find(R"("value":"2026-03-29 03:00:00")"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find(R"("value":"2026-03-29 03:00:01")"), std::string::npos) << lines[4];
    // New York (already on summer time) keeps its value between its fetches every 2 s.
    EXPECT_NE(lines[1].find(R"("value":"20:59","text":"NY \"20:59\"")"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[3].find(R"("value":"20:59")"), std::string::npos) << lines[3];
    EXPECT_NE(lines[5].find(R"("value":"21:00")"), std::string::npos) << lines[5];
}

TEST(Renderer, StaticLayerStaysUnderTheMeters) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/layers.ini",
        "[Project]\nWidth=60\nHeight=40\nOffsetX=100\nOffsetY=100\n" +
        TextMeter(0, "Type=TNullCollector",
                  "Left=100\nTop=100\nRight=160\nBottom=140\nText=%sp\nAddBackground=1\n"
                  "Background=FF0000FF\nAddBorder=1\nBorderColor=FFFFFF00") +
        TextMeter(1, "Type=TTextOnlyCollector",
                  "Left=130\nTop=100\nRight=160\nBottom=140\nText=%sp\nAddBackground=1\n"
                  "Background=80FF0000"));
    const std::string png = dir / "out.png";
    RunResult r = RunVantorel({"--render", config, "--frames", "3", "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    ASSERT_EQ(img.width, 60);
    ASSERT_EQ(img.height, 40);
    // The null meter's blue, without its border, on every frame.
    EXPECT_EQ(img.At(10, 20), 0xFF0000FFu);
    EXPECT_EQ(img.At(1, 1), 0xFF0000FFu);
    // Half-transparent red merged onto opaque blue: opaque, about halfway.
    const uint32_t mix = img.At(45, 20);
    EXPECT_EQ(mix >> 24, 0xFFu);
    EXPECT_NEAR(int((mix >> 16) & 0xFF), 128, 2);
    EXPECT_NEAR(int(mix & 0xFF), 127, 2);
}

TEST(Renderer, TextIsDrawnInItsColour) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/text.ini",
        "[Project]\nWidth=120\nHeight=40\n" +
        TextMeter(0, "Type=TTextOnlyCollector",
                  "Left=0\nTop=0\nRight=120\nBottom=40\nText=WWWW\nFontSize=20\nColor=FF00FF00") +
        TextMeter(1, "Type=TTextOnlyCollector",
                  "Left=0\nTop=0\nRight=120\nBottom=40\nText=\nColor=8000FF00"));
    const std::string png = dir / "text.png";
    RunResult r = RunVantorel({"--render", config, "--out", png});
    ASSERT_EQ(r.status, 0) << r.out;
    Image img;
    ASSERT_TRUE(ReadPng(png, img));
    int solid = 0, partial = 0, other = 0;
    for (uint32_t p : img.argb) {
        if ((p >> 24) == 0) continue;
        if ((p & 0xFFFFFF) != 0x00FF00) ++other;
        else if ((p >> 24) == 0xFF) ++solid;
        else ++partial;
    }
    EXPECT_GT(solid, 50);    // glyph cores
    EXPECT_GT(partial, 10);  // antialiased edges
    EXPECT_EQ(other, 0);     // every drawn pixel is green
}

TEST(Renderer, MathsCyclesAndBadInputEnd) {
    TempFolder dir;
    const std::string config = dir.Write("Configs/cycle.ini",
        "[Project]\nWidth=100\nHeight=40\n" +
        TextMeter(0, "Type=TDateTimeCollector\nConfig=s",
                  "Right=100\nBottom=20\nText=%v\nAllowMaths=1\nMathsString=G_B+1\n[Meter 0]\nName=A\nGroup=G") +
        TextMeter(1, "Type=TDateTimeCollector\nConfig=s",
                  "Top=20\nRight=100\nBottom=40\nText=%v\nAllowMaths=1\nMathsString=G_A*2\n"
                  "[Meter 1]\nName=B\nGroup=G"));
    RunResult r = RunVantorel({"--render", config, "--now", "2026-01-01 00:00:07", "--values"});
    ASSERT_EQ(r.status, 0) << r.out;
    // A = B + 1 where B's own read of A counts as 0: B = 0 * 2, A = 1; then B = A * 2 = 2.
    EXPECT_NE(r.out.find(R"("name":"A","group":"G","type":"TTextOutput","value":"1")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("name":"B","group":"G","type":"TTextOutput","value":"2")"), std::string::npos) << r.out;

    EXPECT_EQ(RunVantorel({"--render", dir / "none.ini"}).status, 1);
    EXPECT_EQ(RunVantorel({"--render", config, "--frames", "0"}).status, 2);
    EXPECT_EQ(RunVantorel({"--render", config, "--bogus"}).status, 2);
    EXPECT_EQ(RunVantorel({"--render", config, "--now", "yesterday"}).status, 2);
    EXPECT_EQ(RunVantorel({"--render"}).status, 2);
}

}  // namespace
