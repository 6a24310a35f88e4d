// Choosing the desktop host, and the pixels the Wayland host hands the compositor.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "desktop/DesktopClient.h"
#include "desktop/WaylandBuffers.h"
#include "desktop/WaylandPlaces.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::testing;

// With no word the choice is Auto: Wayland only when a compositor answers, X11 otherwise. A word
// given on the switch wins either way, even "wayland" with no compositor answering.
TEST(DesktopPlatformTest, TheSwitchWinsElseAnAnsweringCompositor) {
    struct {
        const char* word;
        bool answers;
        DesktopPlatform chosen;
    } cases[] = {
        {nullptr, true, DesktopPlatform::Wayland},   {nullptr, false, DesktopPlatform::X11},
        {"x11", true, DesktopPlatform::X11},         {"wayland", false, DesktopPlatform::Wayland},
        {"wayland", true, DesktopPlatform::Wayland},
    };
    for (const auto& c : cases) {
        const DesktopPlatform asked =
            c.word ? *ParseDesktopPlatform(c.word) : DesktopPlatform::Auto;
        EXPECT_EQ(ChooseDesktopPlatform(asked, c.answers), c.chosen) << (c.word ? c.word : "-");
    }
    // Only the exact lower-case words parse, so "X11" and the empty string are refused just like
    // unknown names.
    for (const char* word : {"", "X11", "xcb", "gnome"})
        EXPECT_FALSE(ParseDesktopPlatform(word)) << word;
}

// An unknown platform is a usage error (2). A Wayland host that cannot be reached is a run-time
// failure (1): XDG_RUNTIME_DIR is an empty temporary folder, so the named display socket cannot be
// found there.
TEST(DesktopPlatformTest, AnUnknownPlatformOrAnAbsentCompositorIsAClearError) {
    const RunResult bad = RunVantorel({"--platform", "mir"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("--platform takes wayland or x11, not mir"), std::string::npos)
        << bad.out;
    TempFolder dir;
    const RunResult none = RunVantorel({"--platform", "wayland", "i=NoCompositor"},
                                       "XDG_RUNTIME_DIR=" + dir.Path().string() +
                                           " WAYLAND_DISPLAY=no-such-compositor");
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_NE(none.out.find("--platform wayland: no Wayland compositor could be reached"),
              std::string::npos)
        << none.out;
}

// Worked case: 0x80FF0000 at 255 keeps alpha 0x80 and scales red to 255·128/255 = 0x80. With a
// constant alpha of 128, 0xFF2040C0 becomes alpha 0x80 and red 0x20·128/255 ≈ 0x10.
TEST(DesktopPlatformTest, BuffersHoldPremultipliedPixelsWithTheConstantAlpha) {
    struct {
        uint32_t straight;
        int constantAlpha;
        uint32_t shown;
    } cases[] = {
        {0xFF2040C0, 255, 0xFF2040C0}, // opaque stays
        {0x80FF0000, 255, 0x80800000}, // half alpha halves the colour
        {0x00FFFFFF, 255, 0x00000000}, // transparent is black and clear
        {0xFF2040C0, 128, 0x80102060}, // the constant alpha scales every channel
        {0xFFFFFFFF, 0, 0x00000000},
    };
    for (const auto& c : cases) {
        uint32_t out = 0;
        PremultiplyInto(&out, &c.straight, 1, c.constantAlpha);
        // Each of the four bytes is compared separately, allowing 1 for rounding.
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(int(out >> shift & 0xff), int(c.shown >> shift & 0xff), 1)
                << std::hex << c.straight << " at " << std::dec << c.constantAlpha;
    }
}

// Others must list only the live other process: not its own rectangle, not the stale file, which
// it also deletes, and not the ".new" file. Once the other process withdraws, nothing is left.
TEST(DesktopPlatformTest, PlacesOfOtherWaylandClientsLeaveOutTheOwnAndTheGone) {
    TempFolder dir;
    const std::string folder = dir / "instances";
    WaylandPlaces own(folder);
    // Another live process (this test's parent) and one that is gone.
    WaylandPlaces other(folder, getppid());
    ASSERT_TRUE(own.Publish({0, 0, 10, 10}));
    ASSERT_TRUE(other.Publish({420, 300, 620, 400}));
    std::ofstream(folder + "/wayland-999999999.place") << "1 2 3 4\n";
    // Process 1 is alive, so only the ".new" suffix keeps this file out of the list.
    std::ofstream(folder + "/wayland-1.place.new") << "1 2 3 4\n";
    const std::vector<ScreenRect> others = own.Others();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0], (ScreenRect{420, 300, 620, 400}));
    EXPECT_FALSE(std::filesystem::exists(folder + "/wayland-999999999.place"));
    other.Withdraw();
    EXPECT_TRUE(own.Others().empty());
}
