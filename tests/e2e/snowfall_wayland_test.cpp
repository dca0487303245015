// The real snowfall program on Wayland compositors (sway, weston and mutter headless): its
// pixels, its close and its end, and how it chooses between Wayland and X when one or both are
// reachable.
#include "tools/wltest/compositor.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using wltest::compositor;
using wltest::eventually;
using wltest::kind;
using xtest::end_limit;
using xtest::milliseconds;
using xtest::start_limit;

const std::string snowfall = SNOWFALL_BIN;

int lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;

std::size_t count_of(const std::vector<std::uint32_t>& px, std::uint32_t colour)
{
    return static_cast<std::size_t>(std::count(px.begin(), px.end(), colour));
}

// White pixels of a that are white in b too.
std::size_t white_in_both(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] == white && b[i] == white;
    return n;
}

class shown_on : public ::testing::TestWithParam<kind> {};

// White flakes on black and nothing else, falling, and no trails: after ten seconds of snow
// (600 presents at 60 a second, more program frames), no pixel stays white through eight
// pictures taken each once the flakes of the one before have moved on.
TEST_P(shown_on, white_flakes_on_black_falling_without_trails)
{
    const wltest::stage s(GetParam());
    // libdecor's plugin keeps fontconfig's caches to the end, which LeakSanitizer reports.
    xtest::child app({snowfall}, joined(s.shown_on().env(), {"ASAN_OPTIONS=detect_leaks=0"}));
    ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit))
        << app.err() << s.shown_on().log();
    // Found anew in every capture: a compositor may still move a new window or frame it.
    const auto window = [&] { return s.capture_window(wltest::locate_black_and_white); };
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(eventually(
        [&] {
            px = window();
            return px.size() == 640u * 480u && count_of(px, white) > 0;
        },
        start_limit))
        << "no window of flakes on the screen";
    const auto snow_from = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(snow_from + std::chrono::seconds(10));

    std::vector<std::vector<std::uint32_t>> pictures;
    const bool enough = eventually(
        [&] {
            px = window();
            if (px.size() != 640u * 480u)
                return false;
            const std::size_t flakes = count_of(px, white);
            EXPECT_EQ(flakes + count_of(px, black), px.size())
                << "colours other than white and black";
            EXPECT_GT(flakes, 0u) << "no flakes";
            if (pictures.empty() || white_in_both(pictures.back(), px) < flakes / 2)
                pictures.push_back(px);
            return pictures.size() == 8;
        },
        std::chrono::milliseconds(60000), std::chrono::milliseconds(20));
    ASSERT_TRUE(enough) << "the flakes do not move, or the window shows other colours: "
                        << pictures.size() << " pictures";
    std::size_t stuck = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        bool all = true;
        for (const auto& p : pictures)
            all = all && p[i] == white;
        stuck += all;
    }
    EXPECT_EQ(stuck, 0u) << "white pixels that never change: trails";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.err(), "");
}

INSTANTIATE_TEST_SUITE_P(snowfall_wayland, shown_on,
                         ::testing::Values(kind::sway, kind::weston, kind::mutter),
                         [](const auto& info) { return std::string(wltest::name_of(info.param)); });

// The 2 x 2 blocks of the window's 1280 x 960 pixels at (x, y) on a screen width wide that are
// not of one colour.
XTEST_PIXEL_LOOP std::size_t uneven_blocks(const std::vector<std::uint32_t>& screen, int width,
                                           int x, int y)
{
    // Plain loops over raw pointers: a lambda would not share this function's exemption from
    // ThreadSanitizer.
    const std::uint32_t* window = screen.data() + static_cast<std::size_t>(y) * width + x;
    const auto stride = static_cast<std::size_t>(width);
    std::size_t n = 0;
    for (std::size_t by = 0; by < 960; by += 2)
        for (std::size_t bx = 0; bx < 1280; bx += 2) {
            const std::uint32_t* top = window + by * stride + bx;
            const std::uint32_t p = top[0];
            n += top[1] != p || top[stride] != p || top[stride + 1] != p;
        }
    return n;
}

// The white pixels of the window's 1280 x 960 at (x, y) on a screen width wide.
XTEST_PIXEL_LOOP std::size_t white_pixels(const std::vector<std::uint32_t>& screen, int width,
                                          int x, int y)
{
    const std::uint32_t* window = screen.data() + static_cast<std::size_t>(y) * width + x;
    std::size_t n = 0;
    for (std::size_t row = 0; row < 960; ++row)
        for (std::size_t col = 0; col < 1280; ++col)
            n += window[row * static_cast<std::size_t>(width) + col] == white;
    return n;
}

class at_scale_2 : public ::testing::TestWithParam<kind> {};

// At output scale 2 the window is 1280 x 960 of the screen's pixels, black and white alone in
// 2 x 2 blocks, look after look through seconds of snow: a compositor's filter, a tile left
// unwidened or a speck left beside the damage would add a grey or split a block.
TEST_P(at_scale_2, shows_2_by_2_blocks_of_black_and_white)
{
    const wltest::stage s(GetParam(), 2);
    xtest::child app({snowfall}, joined(s.shown_on().env(), {"ASAN_OPTIONS=detect_leaks=0"}));
    ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit))
        << app.err() << s.shown_on().log();
    std::size_t uneven = 0, flakes = 0;
    // Whether a look finds the window's 1280 x 960 in black and white, and what it holds.
    const auto look = [&] {
        int width = 0, height = 0, x = 0, y = 0;
        const auto screen = s.screen().capture_screen(width, height);
        if (screen.empty() ||
            !wltest::locate_black_and_white(screen, width, height, 1280, 960, x, y))
            return false;
        uneven = uneven_blocks(screen, width, x, y);
        flakes = white_pixels(screen, width, x, y);
        return true;
    };
    // Some compositors first show the window growing into place.
    ASSERT_TRUE(eventually(look, start_limit)) << "no 1280 x 960 of black and white on the screen";
    int looks = 0, missed = 0;
    std::size_t most_uneven = 0, fewest_flakes = SIZE_MAX;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
         std::chrono::steady_clock::now() < until || looks < 20; ++looks) {
        if (!look()) {
            ++missed;
            continue;
        }
        most_uneven = std::max(most_uneven, uneven);
        fewest_flakes = std::min(fewest_flakes, flakes);
    }
    EXPECT_EQ(missed, 0) << "looks with other colours than black and white, of " << looks;
    EXPECT_EQ(most_uneven, 0u) << "blocks not of one colour";
    EXPECT_GT(fewest_flakes, 0u) << "no flakes";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.err(), "");
}

INSTANTIATE_TEST_SUITE_P(snowfall_wayland, at_scale_2,
                         ::testing::Values(kind::sway, kind::weston, kind::mutter),
                         [](const auto& info) { return std::string(wltest::name_of(info.param)); });

TEST(snowfall_wayland, runs_on_sway_and_closes_with_status_0)
{
    compositor c(kind::sway);
    xtest::child app({snowfall}, c.env());
    ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err() << c.log();
    const wltest::view v = c.find_view("snowfall", start_limit);
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.title, xtest::caption);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    // Snow falls: the picture changes.
    const auto first = c.capture(v.x, v.y, 640, 480);
    ASSERT_EQ(first.size(), 640u * 480u);
    EXPECT_TRUE(eventually([&] { return c.capture(v.x, v.y, 640, 480) != first; }))
        << "the picture does not change";
    c.swaymsg({"[title=\"Windows BGI\"] kill"});
    const auto r = app.finish(end_limit);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " graph == OK\n");
    EXPECT_EQ(r.err, "");
}

TEST(snowfall_wayland, compositor_lost_is_one_line_and_status_1)
{
    compositor c(kind::sway);
    xtest::child app({snowfall}, c.env());
    ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err();
    c.kill();
    const auto r = app.finish(end_limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, " graph == OK\n");
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(
        r.err.find("gfx: lost the connection to the Wayland compositor at " + c.socket_name()),
        std::string::npos)
        << r.err;
}

// With a compositor and an X server both reachable, the window goes to the compositor.
TEST(snowfall_wayland, prefers_the_compositor_to_x)
{
    compositor c(kind::sway);
    xtest::xserver x;
    auto env = c.env();
    env.push_back("DISPLAY=" + x.display_name());
    xtest::child app({snowfall}, env);
    ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err();
    EXPECT_TRUE(c.find_view("snowfall", start_limit).found);
    EXPECT_EQ(x.find_window(xtest::caption, milliseconds(500), app.pid()), 0u);
}

// A compositor that draws no title bars, and no libdecor plugin to draw them: with X there the
// window goes to X, where the window manager gives it one; without X it shows undecorated.
TEST(snowfall_wayland, without_title_bars_goes_to_x_when_it_can)
{
    compositor c(kind::weston);
    const wltest::temp_dir empty("snowfall-plugins");
    const std::vector<std::string> no_plugin = {"LIBDECOR_PLUGIN_DIR=" + empty.path};
    {
        xtest::xserver x;
        xtest::child app({snowfall},
                         joined(joined(c.env(), no_plugin), {"DISPLAY=" + x.display_name()}));
        ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err();
        EXPECT_NE(x.find_window(xtest::caption, start_limit, app.pid()), 0u);
        EXPECT_EQ(app.err(), "");
    }
    {
        xtest::child app({snowfall}, joined(c.env(), no_plugin));
        EXPECT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err();
        EXPECT_EQ(app.err(), "");
    }
}

// Where the compositor draws no title bars, libdecor's plugin draws them: the window comes up
// even with X reachable (it would go to X without them), and a lost compositor is one line.
TEST(snowfall_wayland, runs_with_libdecor_on_weston_and_mutter)
{
    for (const kind which : {kind::weston, kind::mutter}) {
        SCOPED_TRACE(which == kind::weston ? "weston" : "mutter");
        compositor c(which);
        xtest::xserver x;
        // libdecor's plugin keeps fontconfig's caches to the end, which LeakSanitizer reports.
        xtest::child app({snowfall}, joined(c.env(), {"DISPLAY=" + x.display_name(),
                                                      "ASAN_OPTIONS=detect_leaks=0"}));
        ASSERT_TRUE(app.wait_for_output(" graph == OK\n", start_limit)) << app.err() << c.log();
        EXPECT_EQ(x.find_window(xtest::caption, milliseconds(300), app.pid()), 0u);
        c.kill();
        const auto r = app.finish(end_limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.err), 1) << r.err;
    }
}

// Descriptors nearly exhausted: every start either has its whole window or fails with one line
// that names the reason.
TEST(snowfall_wayland, few_descriptors_give_the_whole_window_or_one_line)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own and reports spurious faults
    // without them; the normal build runs this.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    compositor c(kind::sway);
    for (int n = 4; n <= 12; ++n) {
        SCOPED_TRACE("ulimit -n " + std::to_string(n));
        xtest::child app(
            {"sh", "-c", "ulimit -n " + std::to_string(n) + " && exec \"$0\"", snowfall}, c.env());
        if (app.wait_for_output(" graph == OK\n", start_limit)) {
            const wltest::view v = c.find_view("snowfall", start_limit);
            EXPECT_TRUE(v.found);
            EXPECT_EQ(v.title, xtest::caption);
            EXPECT_EQ(v.width, 640);
            c.swaymsg({"[app_id=\"snowfall\"] kill"});
            const auto r = app.finish(end_limit);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        } else {
            const auto r = app.finish(end_limit);
            // With a descriptor inherited from the test runner, the dynamic loader itself may
            // have none left for a library: the program never ran.
            if (r.status == 127 &&
                r.err.find("error while loading shared libraries") != std::string::npos)
                continue;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "graph error, exit\n");
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("gfx: "), std::string::npos) << r.err;
        }
    }
}

// Neither reachable, or the one there broken: "graph error, exit", status 1, one line naming
// what was tried.
TEST(snowfall_wayland, no_display_is_one_line_naming_both)
{
    {
        xtest::child app({snowfall},
                         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"});
        const auto r = app.finish(end_limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "graph error, exit\n");
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("wayland"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("x11"), std::string::npos) << r.err;
    }
    {
        // A compositor that is gone, its socket left behind, and no X.
        compositor c(kind::sway);
        const auto env = c.env();
        c.kill();
        xtest::child app({snowfall}, env);
        const auto r = app.finish(end_limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "graph error, exit\n");
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.socket_name()), std::string::npos) << r.err;
    }
}

}  // namespace
