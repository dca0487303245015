// What screenshot tools see of the real snowfall's window: a reader that takes the padding
// byte of its XRGB pixels for alpha (weston's own weston-screenshooter, through cairo; a tool
// that takes an X image of depth 24 for ARGB) must see the picture, not a transparent hole.
#include "tools/wltest/compositor.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

// GoogleTest before Xlib, whose None macro would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using wltest::compositor;
using wltest::kind;
using xtest::milliseconds;
using xtest::start_limit;

const std::string snowfall = SNOWFALL_BIN;

// The PNG screenshots weston-screenshooter has left in dir.
std::vector<std::string> screenshots_in(const std::string& dir)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                found.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return found;
}

// A PNG as 8-bit RGBA, row by row; empty if it cannot be read.
std::vector<std::uint8_t> rgba_of(const std::string& path, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, px.data(), 0, nullptr) == 0)
        return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return px;
}

// weston-screenshooter writes the screen as cairo sees it, the padding byte as alpha: the
// snowfall window's black and white must come out opaque, as every other client's do.
TEST(snowfall_screenshot, weston_screenshooter_sees_the_window_opaque)
{
    if (access("/usr/bin/weston-screenshooter", X_OK) != 0)
        GTEST_SKIP() << "no weston-screenshooter (Debian package weston)";
    compositor c(kind::weston);
    xtest::child app({snowfall}, c.env());
    ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err() << c.log();
    // The shooter runs as the compositor's user, in its runtime directory, where it writes.
    std::vector<std::string> argv;
    if (geteuid() == 0)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.insert(argv.end(), {"sh", "-c", "cd \"$XDG_RUNTIME_DIR\" && exec weston-screenshooter"});
    // The window's pixels are on the screen once they are white somewhere: shoot till then.
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    int width = 0, height = 0;
    std::size_t white = 0, transparent = 0, black = 0;
    do {
        for (const auto& old : screenshots_in(c.runtime_dir()))
            std::remove(old.c_str());
        xtest::child shooter(argv, c.env());
        const auto r = shooter.finish(start_limit);
        ASSERT_TRUE(r.finished && r.exited && r.status == 0) << r.err << c.log();
        const auto shots = screenshots_in(c.runtime_dir());
        ASSERT_EQ(shots.size(), 1u);
        const auto px = rgba_of(shots[0], width, height);
        ASSERT_FALSE(px.empty()) << shots[0];
        white = transparent = black = 0;
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
            const bool rgb_white = px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255;
            const bool rgb_black = px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0;
            transparent += px[i + 3] == 0 ? 1 : 0;
            white += rgb_white && px[i + 3] == 255 ? 1 : 0;
            black += rgb_black && px[i + 3] == 255 ? 1 : 0;
        }
        if (white > 0 && black >= 600u * 400u)
            break;
        std::this_thread::sleep_for(milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(transparent, 0u) << width << " x " << height;
    EXPECT_GT(white, 0u) << "no opaque white: no flake";
    EXPECT_GE(black, 600u * 400u) << "no opaque black window";
}

// Xvfb keeps the padding byte of a depth-24 window as the client put it, and XGetImage gives
// it back: set on every pixel, whether the image went through shared memory or not.
TEST(snowfall_screenshot, an_x_image_of_the_window_has_its_padding_set)
{
    const std::vector<std::string> shm_cases[] = {{}, {"-extension", "MIT-SHM"}};
    for (const auto& args : shm_cases) {
        SCOPED_TRACE(args.empty() ? "MIT-SHM" : "no MIT-SHM");
        xtest::xserver x(false, 24, -1, args);
        xtest::child app({snowfall}, x.env());
        ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err();
        const auto w = x.find_window(xtest::caption, start_limit, app.pid());
        ASSERT_TRUE(w);
        // Shown once the flakes are: some pixel is white.
        const auto deadline = std::chrono::steady_clock::now() + start_limit;
        std::size_t white = 0, unset = 0;
        do {
            XImage* image = XGetImage(x.dpy(), w, 0, 0, 640, 480, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(image->bits_per_pixel, 32);
            // Read as bytes: XGetPixel keeps only the depth's bits.
            const int pad = image->byte_order == LSBFirst ? 3 : 0;
            white = unset = 0;
            for (int y = 0; y < 480; ++y)
                for (int xx = 0; xx < 640; ++xx) {
                    const auto* p = reinterpret_cast<const unsigned char*>(
                        image->data + static_cast<std::size_t>(y) * image->bytes_per_line +
                        static_cast<std::size_t>(xx) * 4);
                    white += (XGetPixel(image, xx, y) & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
                    unset += p[pad] != 0xFF ? 1 : 0;
                }
            XDestroyImage(image);
            if (white > 0)
                break;
            std::this_thread::sleep_for(milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        EXPECT_GT(white, 0u);
        EXPECT_EQ(unset, 0u) << "pixels whose padding byte is not 0xFF";
        x.send_delete_window(w);
        EXPECT_EQ(xtest::unclean_exit(app.finish(xtest::end_limit), " graph == OK\n"), "");
    }
}

}  // namespace
