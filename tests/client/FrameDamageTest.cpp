// The frame is rebuilt only where something was drawn, and the host is told only where it
// changed: neither may leave a stale pixel behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "client/ClientWindow.h"
#include "client/FrameDiff.h"
#include "client/ShippedClasses.h"
#include "model/ClassRegistry.h"
#include "model/ClientState.h"
#include "support/InstallFolder.h"
#include "support/Ticks.h"

#include "StubHost.h"

using namespace vantorel;

namespace {

const bool kPrivateSettings = vantorel::testing::UsePrivateSettings();

// Shows what a window that takes only the damaged pieces would show, as the X presenter does:
// the fingerprints of the damaged pieces are compared, and only changed pieces are copied.
class DamageHost : public vantorel::testing::StubHost {
public:
    void Present(const TBitmap32& frame, int alpha) override {
        ++presents;
        lastAlpha = alpha;
        const auto* damage = frame.Damage();
        ASSERT_NE(damage, nullptr);
        const bool resized = shown.Width() != frame.Width() || shown.Height() != frame.Height();
        if (resized) shown.SetSize(frame.Width(), frame.Height());
        lastDamage = *damage;
        words = frame.DamageWords();
        const auto& rects = diff.Compare(frame.Bits(), frame.Width(), frame.Height(),
                                         damage->data(), damage->size());
        for (const TPixelRect& r : rects)
            for (int y = r.Top; y < r.Bottom; ++y)
                std::copy(frame.PixelPtr(r.Left, y), frame.PixelPtr(r.Left, y) + r.Width(),
                          shown.PixelPtr(r.Left, y));
    }

    // Whether the last present's damage reached into r: a meter that kept its pixels has none.
    bool Damaged(const TPixelRect& r) const {
        constexpr int kPiece = TBitmap32::kDamagePiece;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int p = r.Left / kPiece; p * kPiece < r.Right; ++p)
                if ((lastDamage[size_t(y) * size_t(words) + size_t(p / 64)] >> (p % 64)) & 1)
                    return true;
        return false;
    }

    TBitmap32 shown;
    TFrameDiff diff;
    TBitmap32::TDamageBits lastDamage;
    int words = 0;
    int presents = 0, lastAlpha = 0;
};

void ExpectSame(const TBitmap32& got, const TBitmap32& want, const std::string& what) {
    ASSERT_EQ(got.Width(), want.Width()) << what;
    ASSERT_EQ(got.Height(), want.Height()) << what;
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < want.Width(); ++x)
            ASSERT_EQ(got.Pixel(x, y), want.Pixel(x, y)) << what << " at " << x << "," << y;
}

class FrameDamageTest : public ::testing::Test {
protected:
    FrameDamageTest() : ticks(5000000) {
        static const bool registered = [] {
            RegisterShippedClasses(ClassRegistry::Global());
            return true;
        }();
        (void)registered;
        SetTickSource(&ticks);
        dir = std::filesystem::temp_directory_path() /
              ("vantorel-damage-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "Configs");
        SetInstallFolderOverride(dir.string() + "/");
    }
    ~FrameDamageTest() override {
        SetInstallFolderOverride("");
        SetTickSource(nullptr);
        SetClientPaused(false);
        std::filesystem::remove_all(dir);
    }
    void SetValue(const std::string& v, const std::string& name = "value") {
        std::ofstream(dir / (name + ".txt")) << v << "\n";
    }
    // A panel (static), a bar from the value file, the value as text over the bar, and a
    // translucent block over both; `extra` adds to the project.
    void WriteConfig(const std::string& project) {
        const std::string file = (dir / "value.txt").string();
        std::ofstream(dir / "Configs" / "Damage.ini")
            << "[Project]\nWidth=120\nHeight=60\nFadeType=1\n"
            << project
            << "[Source 0]\nType=TNullCollector\n"
               "[Output 0]\nType=TRoundedRectOutput\nColor=C0101820\nFilled=1\nRoundness=4\n"
               "Left=0\nTop=0\nRight=120\nBottom=60\n"
               "[Source 1]\nType=TTextFileCollector\nForceUpdate=1\nFilePath="
            << file
            << "\n[Output 1]\nType=TProgressbarOutput\nMin=0\nMax=100\nColor1=FFFFB040\n"
               "Left=10\nTop=20\nRight=110\nBottom=40\n"
               "[Source 2]\nType=TTextFileCollector\nForceUpdate=1\nFilePath="
            << file
            << "\n[Output 2]\nType=TTextOutput\nText=%v\nFontSize=12\nColor=C0FFFFFF\n"
               "Left=30\nTop=15\nRight=100\nBottom=45\n"
               "[Source 3]\nType=TTextOnlyCollector\n"
               "[Output 3]\nType=TRectangleOutput\nColor=60FF00FF\nFilled=1\n"
               "Left=50\nTop=10\nRight=70\nBottom=50\n";
    }
    std::unique_ptr<TClientWindow> Open(WindowHost* host) {
        auto client = std::make_unique<TClientWindow>(host, "Damage");
        client->WriteConfigFileName("Damage.ini");
        client->OpenConfig();
        return client;
    }
    // What a client shows for the current value when it builds the whole frame.
    TBitmap32 Reference() {
        DamageHost other;
        auto fresh = Open(&other);
        fresh->Frame.TrackDamage(false);
        fresh->BuildFrame();
        TBitmap32 copy(fresh->Frame.Width(), fresh->Frame.Height());
        std::copy_n(static_cast<const TBitmap32&>(fresh->Frame).Bits(),
                    size_t(copy.Width()) * size_t(copy.Height()), copy.Bits());
        fresh->CloseConfig();
        return copy;
    }

    ManualTicks ticks;
    std::filesystem::path dir;
};

} // namespace

TEST_F(FrameDamageTest, AChangingMeterUnderOthersLeavesNoStalePixel) {
    WriteConfig("");
    DamageHost host;
    SetValue("90");
    auto client = Open(&host);
    // Grows, shrinks to nothing, comes back, stays: each frame as if built from nothing, and
    // the window shows each whole.
    for (const char* value : {"90", "35", "100", "0", "0", "60", "7", "7"}) {
        SetValue(value);
        ticks.Advance(1000);
        client->Refresh(true, true);
        const TBitmap32 want = Reference();
        ExpectSame(client->Frame, want, std::string("frame at ") + value);
        ExpectSame(host.shown, want, std::string("window at ") + value);
    }
    client->CloseConfig();
}

TEST_F(FrameDamageTest, WhatAMeterDrawsOnItsOwnAndFadesReachTheWindow) {
    WriteConfig("");
    DamageHost host;
    SetValue("50");
    auto client = Open(&host);
    // A meter drawing between refreshes (a mouse-over image, an input's repaint), shown by a
    // present without a rebuild, then gone at the next rebuild.
    client->Frame.FillRectBlend(0, 0, 20, 60, 0xFF00FF00);
    client->Refresh(false, true);
    ExpectSame(host.shown, client->Frame, "own drawing shown");
    ticks.Advance(1000);
    client->Refresh(true, true);
    ExpectSame(client->Frame, Reference(), "own drawing gone from the frame");
    ExpectSame(host.shown, client->Frame, "own drawing gone from the window");
    // A fade presents the frame at every step: the window has the new frame from the first.
    SetValue("80");
    client->Refresh(true, false);
    client->Project.FadeType = 0;
    client->Project.FadeTime = 51;
    client->Fade(0);
    EXPECT_EQ(host.lastAlpha, 255);
    ExpectSame(host.shown, client->Frame, "after the fade");
    ExpectSame(client->Frame, Reference(), "faded frame");
    client->CloseConfig();
}

TEST_F(FrameDamageTest, AReloadOfAnotherSizeAndAHiddenSpellShowTheWholeFrame) {
    WriteConfig("");
    DamageHost host;
    SetValue("40");
    auto client = Open(&host);
    WriteConfig("Width=90\nHeight=70\n");
    client->ReloadWith("Damage.ini");
    ExpectSame(client->Frame, Reference(), "reloaded frame");
    ExpectSame(host.shown, client->Frame, "reloaded window");
    for (const char* value : {"10", "95"}) {
        SetValue(value);
        ticks.Advance(1000);
        client->Refresh(true, true);
        ExpectSame(host.shown, Reference(), std::string("window at ") + value);
    }
    client->CloseConfig();
}

TEST_F(FrameDamageTest, MetersThatDrawWhatTheyDrewKeepTheirPixels) {
    // Texts of files a, b and c among fixed texts: one over a changing text, one under one,
    // one apart, and one above a text that draws below its rectangle.
    std::ostringstream config;
    config << "[Project]\nWidth=160\nHeight=80\nFadeType=1\n"
              "[Source 0]\nType=TNullCollector\n[Output 0]\nType=TRoundedRectOutput\n"
              "Color=C0101820\nFilled=1\nLeft=0\nTop=0\nRight=160\nBottom=80\n";
    struct Text {
        std::string file, text, color;
        int l, t, r, b;
        std::string extra = "";
    };
    const std::vector<Text> texts = {
        {"b", "%v", "FF80FF80", 100, 52, 150, 70},     // 1: changes with b, under 2
        {"", "over b", "90FF8040", 90, 45, 155, 75},   // 2
        {"", "under a", "A0FFFFFF", 5, 15, 90, 35},    // 3
        {"a", "%v", "C0FFFFFF", 10, 10, 80, 30},       // 4: changes with a
        {"", "over a", "80FF8040", 40, 20, 120, 40},   // 5
        {"", "apart", "FFFFFFFF", 10, 55, 60, 75},     // 6
        // 7: its grid's last line falls below its rectangle, on 8
        {"c", "%v", "FFFFFF00", 100, 2, 150, 8, "Grid=1\nGridColor=FF00FF00\n"},
        {"", "top", "C04080FF", 100, 8, 160, 20, "AddBackground=1\nBackground=80FF00FF\n"},  // 8
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        const Text& t = texts[i];
        config << "[Source " << i + 1 << "]\n";
        if (t.file.empty())
            config << "Type=TTextOnlyCollector\n";
        else
            config << "Type=TTextFileCollector\nForceUpdate=1\nFilePath="
                   << (dir / (t.file + ".txt")).string() << "\n";
        config << "[Output " << i + 1 << "]\nType=TTextOutput\nText=" << t.text
               << "\nFontSize=10\nTextShadow=1\nTextShadowColor=80000000\nColor=" << t.color
               << "\nLeft=" << t.l << "\nTop=" << t.t << "\nRight=" << t.r
               << "\nBottom=" << t.b << "\n" << t.extra;
    }
    // Above them: a pie and a bar of a over "under a", and a dial of b over "over b".
    const struct {
        const char *type, *file, *rect;
    } dials[] = {{"TPieOutput", "a", "Left=0\nTop=20\nRight=30\nBottom=50\nColor1=C040FF40\n"},
                 {"TAnalogOutput", "b", "Left=110\nTop=40\nRight=150\nBottom=80\nColor1=FFFF4040\n"
                                        "LineWidth=3\n"},
                 {"TProgressbarOutput", "a", "Left=20\nTop=28\nRight=100\nBottom=34\n"
                                             "Color1=A0FFB040\n"}};
    int section = int(texts.size()) + 1;
    for (const auto& d : dials) {
        config << "[Source " << section << "]\nType=TTextFileCollector\nForceUpdate=1\nFilePath="
               << (dir / (std::string(d.file) + ".txt")).string() << "\n[Output " << section
               << "]\nType=" << d.type << "\nMin=0\nMax=400\n" << d.rect;
        ++section;
    }
    std::ofstream(dir / "Configs" / "Damage.ini") << config.str();
    SetValue("12", "a");
    SetValue("7", "b");
    SetValue("", "c");
    DamageHost host;
    auto client = Open(&host);
    const TPixelRect apart{10, 55, 60, 75}, underB{90, 45, 155, 75};
    struct Step {
        const char *a, *b, *c;
    };
    for (const Step& step : std::vector<Step>{{"12", "7", ""},
                                              {"345", "7", ""},
                                              {"345", "7", ""},
                                              {"6", "88", ""},
                                              {"6", "88", "Wide"},
                                              {"6", "88", "Wide"},
                                              {"", "", ""},
                                              {"99", "1", "Wide"}}) {
        SetValue(step.a, "a");
        SetValue(step.b, "b");
        SetValue(step.c, "c");
        ticks.Advance(1000);
        client->Refresh(true, true);
        const std::string at = std::string(step.a) + "/" + step.b + "/" + step.c;
        const TBitmap32 want = Reference();
        ExpectSame(client->Frame, want, "frame at " + at);
        ExpectSame(host.shown, want, "window at " + at);
        if (std::string(step.b) == "7") {
            EXPECT_FALSE(host.Damaged(underB)) << at;
        }
        EXPECT_FALSE(host.Damaged(apart)) << at;
    }
    client->CloseConfig();
}
