// The Windows build on scaled displays, under Wine: the display's DPI set in the user's
// registry (LogPixels, what Windows' scale setting writes), the window probe and the program
// run on a private Xvfb and read through Xlib. From 200 % the client area is the page times a
// whole factor, each page pixel a block of one colour; below, or where that window would not
// fit the screen, it is the page as at 100 %. The program's surface stays 640 x 480 throughout.
// The test has a Wine prefix of its own (SNOWFALL_WINE_PREFIX): it changes the prefix's settings.
#include "bgi/core/pages.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using xtest::caption;
using xtest::end_limit;
using xtest::milliseconds;
using xtest::start_limit;

const xtest::program probe(SNOWFALL_WINDOW_PROBE, SNOWFALL_WINE_RUN);
const xtest::program snowfall(SNOWFALL_EXE, SNOWFALL_WINE_RUN);
const std::string eol = probe.eol();
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;
constexpr xtest::milliseconds prefix_limit{300000};

xtest::run_result run(const std::vector<std::string>& argv, xtest::milliseconds limit = end_limit)
{
    xtest::child c(argv, {"DISPLAY", "WAYLAND_DISPLAY"});
    return c.finish(limit);
}

std::string describe(const xtest::run_result& r)
{
    return "finished " + std::to_string(r.finished) + " status " + std::to_string(r.status) +
           "\nstdout: " + r.out + "\nstderr: " + r.err;
}

bool ok(const xtest::run_result& r) { return r.finished && r.exited && r.status == 0; }

// The page's indices as the client area shows them at scale: each pixel a scale x scale block.
std::vector<std::uint32_t> widened(const std::vector<std::uint8_t>& page, int scale)
{
    const int w = bgi::page_width * scale;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * bgi::page_height * scale);
    for (int y = 0; y < bgi::page_height * scale; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] = bgi::palette
                [page[static_cast<std::size_t>(y / scale) * bgi::page_width + x / scale] & 15];
    return px;
}

std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// Captures until the window shows want (a present may still be on its way); the last capture.
std::vector<std::uint32_t> await_pixels(xtest::xserver& x, xtest::window_id w,
                                        const std::vector<std::uint32_t>& want)
{
    std::vector<std::uint32_t> got;
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    do {
        got = x.capture(w);
        if (got == want)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return got;
}

// What is wrong with a capture of width x height as scale x scale blocks of black or white:
// "" if nothing; otherwise the first fault.
std::string block_fault(const std::vector<std::uint32_t>& px, int width, int height, int scale)
{
    if (px.size() != static_cast<std::size_t>(width) * height)
        return "a capture of " + std::to_string(px.size()) + " pixels";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = px[static_cast<std::size_t>(y) * width + x];
            const std::uint32_t corner =
                px[static_cast<std::size_t>(y / scale * scale) * width + x / scale * scale];
            if (c != black && c != white)
                return "colour " + std::to_string(c) + " at " + std::to_string(x) + "," +
                       std::to_string(y);
            if (c != corner)
                return "the block at " + std::to_string(x / scale * scale) + "," +
                       std::to_string(y / scale * scale) + " is not of one colour";
        }
    }
    return "";
}

class scaled_display : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SNOWFALL_WINE_PREFIX", SNOWFALL_WINE_PREFIX, 1);
        const auto made = run({SNOWFALL_WINE_RUN, "--new-prefix"}, prefix_limit);
        prefix_made = ok(made);
        EXPECT_TRUE(prefix_made) << describe(made);
    }
    static void TearDownTestSuite() { run({SNOWFALL_WINE_RUN, "--stop"}); }

    void SetUp() override { ASSERT_TRUE(prefix_made); }

    // The display's DPI as Windows' scale setting stores it (96 is 100 %). Wine's processes
    // read it when they start, the prefix's desktop among them, so all of them end first.
    static void set_dpi(int dpi)
    {
        const auto set = run({SNOWFALL_WINE_RUN, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                              "LogPixels", "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                             prefix_limit);
        ASSERT_TRUE(ok(set)) << describe(set);
        const auto stopped = run({SNOWFALL_WINE_RUN, "--stop"});
        ASSERT_TRUE(stopped.finished) << describe(stopped);
    }

    static bool prefix_made;
};

bool scaled_display::prefix_made = false;

// An Xvfb screen of this size, at depth 24 (the later -screen replaces the harness's own).
std::vector<std::string> screen_of(const char* size) { return {"-screen", "0", size}; }

TEST_F(scaled_display, the_client_area_is_the_page_in_whole_blocks)
{
    struct row {
        int dpi;
        const char* screen;
        int scale;
    };
    const row rows[] = {
        {96, "2560x2048x24", 1},   // 100 %: as always
        {144, "2560x2048x24", 1},  // 150 %: a second step would be a third larger than asked
        {192, "2560x2048x24", 2},  // 200 %
        {240, "2560x2048x24", 2},  // 250 %
        {288, "2560x2048x24", 3},  // 300 %
        {192, "1024x768x24", 1},   // 200 %, but 1280 x 960 would not fit the screen
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dpi) + " dpi on " + r.screen);
        set_dpi(r.dpi);
        xtest::xserver x(false, 24, -1, screen_of(r.screen));
        const std::string dump = xtest::temp_path("dpi-page");
        xtest::child app(probe.argv({"show", dump}), x.env());
        ASSERT_TRUE(app.wait_for_output("ready" + eol, start_limit))
            << "stdout: " << app.out() << " stderr: " << app.err();
        const auto w = x.find_window(caption, start_limit, app.pid());
        ASSERT_TRUE(w);
        const auto page = xtest::read_file(dump);
        std::remove(dump.c_str());
        ASSERT_EQ(page.size(), static_cast<std::size_t>(bgi::page_width) * bgi::page_height);

        const auto g = x.geometry(w);
        EXPECT_EQ(g.width, bgi::page_width * r.scale);
        EXPECT_EQ(g.height, bgi::page_height * r.scale);
        // The whole window is on the screen, its frame from the corner.
        EXPECT_GT(g.x, 0);
        EXPECT_GT(g.y, g.x);
        const auto h = x.normal_hints(w);
        EXPECT_TRUE(h.has_min && h.has_max && h.min_width == g.width && h.max_width == g.width &&
                    h.min_height == g.height && h.max_height == g.height);
        const auto want = widened(page, r.scale);
        EXPECT_EQ(differing(await_pixels(x, w, want), want), 0u) << x.capture_error();

        // Uncovered, it shows the same blocks again.
        const auto cover = x.cover(0, 0, g.x + g.width + 40, g.y + g.height + 40, 0x00FF00);
        std::this_thread::sleep_for(milliseconds(100));
        x.destroy_window(cover);
        EXPECT_EQ(differing(await_pixels(x, w, want), want), 0u) << x.capture_error();

        x.send_delete_window(w);
        EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), "ready" + eol + "tail"), "");
    }
}

TEST_F(scaled_display, the_program_draws_on_640_by_480_at_every_scale)
{
    set_dpi(192);
    xtest::xserver x(false, 24, -1, screen_of("2560x2048x24"));
    xtest::child app(probe.argv({"extent"}), x.env());
    ASSERT_TRUE(app.wait_for_output("ready" + eol, start_limit)) << "stderr: " << app.err();
    EXPECT_EQ(app.out(), "extent 639 479" + eol + "ready" + eol);
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w);
    EXPECT_EQ(x.geometry(w).width, 1280);
    x.send_delete_window(w);
    EXPECT_EQ(
        xtest::unclean_exit(app.finish(end_limit), "extent 639 479" + eol + "ready" + eol + "tail"),
        "");
}

// snowfall.exe itself at 200 %: 1280 x 960 of 2 x 2 blocks, white flakes on black, moving.
TEST_F(scaled_display, snowfall_animates_in_2_by_2_blocks_at_200_percent)
{
    set_dpi(192);
    xtest::xserver x(true, 24, -1, screen_of("2560x2048x24"));
    xtest::child app(snowfall.argv(), x.env());
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w) << "stdout: " << app.out() << " stderr: " << app.err();
    const auto g = x.geometry(w);
    ASSERT_EQ(g.width, 1280);
    ASSERT_EQ(g.height, 960);

    std::vector<std::uint32_t> first;
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    do {
        first = x.capture(w);
        if (std::count(first.begin(), first.end(), white) > 0)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(std::count(first.begin(), first.end(), white), 0) << x.capture_error();
    EXPECT_EQ(block_fault(first, 1280, 960, 2), "");
    std::this_thread::sleep_for(milliseconds(300));
    const auto second = x.capture(w);
    EXPECT_EQ(block_fault(second, 1280, 960, 2), "");
    EXPECT_NE(first, second);

    x.request_close(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), " graph == OK" + eol), "");
}

}  // namespace
