// The presenter against a real X server (Xvfb): what the window holds afterwards, and what
// went over the connection.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../XvfbServer.h"
#include "desktop/X11Presenter.h"
#include "graphics/Blend.h"

using namespace vantorel;
using namespace std::chrono_literals;

namespace vantorel {
// Lets gtest print a rectangle in failure messages as {Left,Top,Right,Bottom} instead of as raw
// bytes.
void PrintTo(const TPixelRect& r, std::ostream* os) {
    *os << "{" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << "}";
}
}  // namespace vantorel

namespace {

// Kept larger than the shared segment so that a whole new frame has to be sent in more than one
// piece.
constexpr int kWidth = 400, kHeight = 300;  // more than the shared segment holds

// The parameter says whether the presenter may use shared memory; every test runs once with it and
// once without it.
class X11PresenterTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The test is skipped rather than failed when no Xvfb can be found on PATH.
        if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is needed";
        xvfb_ = vantorel::testing::StartXvfb({}, display_);
        ASSERT_GT(xvfb_, 0) << "Xvfb did not start";
        // The server may not accept connections yet, so the test tries up to 200 times, 25 ms
        // apart (about 5 s), and disconnects each failed connection before trying again.
        for (int i = 0; i < 200 && !connection_; ++i) {
            std::this_thread::sleep_for(25ms);
            xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
            if (xcb_connection_has_error(c) == 0) connection_ = c;
            else xcb_disconnect(c);
        }
        ASSERT_NE(connection_, nullptr) << "Xvfb did not start";
        CreateArgbWindow();
    }
    void TearDown() override {
        // The presenter is released before the connection it draws on is closed; then the server
        // is terminated and waited for, so that no zombie process is left.
        presenter_.reset();
        if (connection_) xcb_disconnect(connection_);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
    }

    void CreateArgbWindow() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_visualid_t visual = 0;
        // The first visual of the first 32-bit depth is used, because the presenter is given depth
        // 32.
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
            if (d.data->depth == 32 && xcb_depth_visuals_length(d.data) > 0)
                visual = xcb_depth_visuals(d.data)[0].visual_id;
        ASSERT_NE(visual, 0u) << "no 32-bit visual";
        const xcb_colormap_t colormap = xcb_generate_id(connection_);
        xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        window_ = xcb_generate_id(connection_);
        // Values follow the order of the mask bits (back pixel, border pixel, colormap); a 32-bit
        // window whose visual differs from its parent's needs its own colormap and border pixel,
        // or the server refuses to create it.
        const uint32_t values[] = {0, 0, colormap};
        xcb_create_window(connection_, 32, window_, screen->root, 10, 10, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
        xcb_map_window(connection_, window_);
        // This round trip flushes the requests so far and waits until the server has handled them,
        // so the window is mapped before the presenter is made.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        presenter_ = std::make_unique<X11Presenter>(connection_, window_, 32, GetParam());
    }

    // The window's pixels as the server holds them.
    std::vector<uint32_t> WindowPixels() {
        // The plane mask ~0u reads all planes; if the request fails the vector stays empty, and an
        // empty vector never equals an expected frame.
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, kWidth, kHeight, ~0u),
            nullptr);
        std::vector<uint32_t> pixels;
        if (reply) {
            const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
            pixels.assign(data, data + size_t(kWidth) * kHeight);
            free(reply);
        }
        return pixels;
    }
    // Requests sent to the server by `action`, counted by the sequence numbers around it.
    template <typename F>
    unsigned RequestsSentBy(F action) {
        // Two GetInputFocus requests bracket the action, and every request the action sends takes
        // one sequence number between them; for example, before 10 and two requests give after 13,
        // and 13 - 10 - 1 = 2.
        const unsigned before = xcb_get_input_focus(connection_).sequence;
        action();
        const unsigned after = xcb_get_input_focus(connection_).sequence;
        // Waiting for the reply to the last request makes sure that everything before it has been
        // sent.
        free(xcb_get_input_focus_reply(connection_, {after}, nullptr));
        return after - before - 1;
    }

    std::string display_;
    pid_t xvfb_ = -1;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    std::unique_ptr<X11Presenter> presenter_;
};

// Straight alpha, every alpha and channel value: the window must get it premultiplied.
std::vector<uint32_t> Gradient() {
    // Alpha follows the row (y & 0xFF, so rows 256 to 299 start again from 0), red follows the
    // column, green mixes both, and blue is fixed at 0xF0.
    std::vector<uint32_t> px(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t a = uint32_t(y) & 0xFF;
            px[size_t(y) * kWidth + x] = a << 24 | (uint32_t(x) & 0xFF) << 16 | (uint32_t(x * 7 + y) & 0xFF) << 8 | 0xF0;
        }
    return px;
}

// What the window should hold for a straight-alpha frame.
std::vector<uint32_t> Shown(std::vector<uint32_t> frame) {
    // PremultiplyLineReference gives the expected window contents independently of the presenter's
    // own conversion.
    PremultiplyLineReference(frame.data(), frame.size());
    return frame;
}

}  // namespace

// The first frame goes as one whole-window rectangle; after that only the changed regions are
// sent.
TEST_P(X11PresenterTest, TheWindowHoldsEachFrameAndOnlyChangesTravel) {
    EXPECT_EQ(presenter_->UsesSharedMemory(), GetParam());
    std::vector<uint32_t> frame = Gradient();
    presenter_->Present(frame.data(), kWidth, kHeight);
    EXPECT_EQ(presenter_->LastRects(), (std::vector<TPixelRect>{{0, 0, kWidth, kHeight}}));
    EXPECT_TRUE(WindowPixels() == Shown(frame)) << "first frame";

    // A meter changes: its rectangle alone goes.
    for (int y = 100; y < 140; ++y)
        for (int x = 40; x < 90; ++x) frame[size_t(y) * kWidth + x] = 0xFF00FF00;
    const auto stats = presenter_->Stats();
    presenter_->Present(frame.data(), kWidth, kHeight);
    // The changed block covers x 40 to 89, but it is sent as x 32 to 96, widened to multiples of
    // 32 across, while the rows 100 to 140 stay exact.
    EXPECT_EQ(presenter_->LastRects(), (std::vector<TPixelRect>{{32, 100, 96, 140}}));
    // Only the widened rectangle's pixels travel: 64 columns by 40 rows at 4 bytes each, which is
    // 10240 bytes.
    EXPECT_EQ(presenter_->Stats().PixelBytes - stats.PixelBytes, 64u * 40 * 4);
    EXPECT_TRUE(WindowPixels() == Shown(frame)) << "partial update";

    // Nothing changed: not one request.
    EXPECT_EQ(RequestsSentBy([&] { presenter_->Present(frame.data(), kWidth, kHeight); }), 0u);
    EXPECT_TRUE(presenter_->LastRects().empty());
}

// Every pixel changes, to alpha 0xC0 with each channel masked to 0x3F, so the whole frame has to
// get through in spite of the segment's size.
TEST_P(X11PresenterTest, AWholeNewFrameLargerThanTheSegmentArrivesWhole) {
    std::vector<uint32_t> frame = Gradient();
    presenter_->Present(frame.data(), kWidth, kHeight);
    for (uint32_t& p : frame) p = 0xC0000000 | (p & 0x003F3F3F);
    presenter_->Present(frame.data(), kWidth, kHeight);
    EXPECT_TRUE(WindowPixels() == Shown(frame));
}

// Repaint sends the given area again even when the frame has not changed, which undoes damage the
// presenter could not have noticed.
TEST_P(X11PresenterTest, AnExposedAreaIsSentAgain) {
    std::vector<uint32_t> frame = Gradient();
    presenter_->Present(frame.data(), kWidth, kHeight);
    // Something drew over the window (as a lost exposure would leave it).
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    const uint32_t black = 0;
    xcb_create_gc(connection_, gc, window_, XCB_GC_FOREGROUND, &black);
    const xcb_rectangle_t spoiled{0, 0, 50, 50};
    xcb_poly_fill_rectangle(connection_, window_, gc, 1, &spoiled);
    EXPECT_FALSE(WindowPixels() == Shown(frame));
    // The area is clipped to the window before it is sent, so {-10,-10,50,50} goes as {0,0,50,50},
    // which covers the 50 by 50 block painted black.
    presenter_->Repaint(frame.data(), kWidth, kHeight, {-10, -10, 50, 50});
    EXPECT_EQ(presenter_->LastRects(), (std::vector<TPixelRect>{{0, 0, 50, 50}}));
    EXPECT_TRUE(WindowPixels() == Shown(frame));
    xcb_free_gc(connection_, gc);
}

// The suffixes "Shared" and "Plain" name the two runs of each test.
INSTANTIATE_TEST_SUITE_P(SharedMemoryOrNot, X11PresenterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Shared" : "Plain"; });
