// The real snowfall on a scaled X desktop (Xvfb with Xft.dpi in its resources, or GDK_SCALE):
// the window at the factor, white flakes on black in whole blocks of it look after look, also
// after the setting changes under the running program, and a close still ends it cleanly.
#include "tests/bgi/window_contract.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"
#include "tools/xtest/xsettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using contract::split_blocks;
using xtest::caption;
using xtest::end_limit;
using xtest::milliseconds;
using xtest::start_limit;
using steady = std::chrono::steady_clock;

const std::string snowfall = [] {
    const char* other = std::getenv("SNOWFALL_BIN");
    return std::string(other != nullptr && *other != '\0' ? other : SNOWFALL_BIN);
}();
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;

struct running {
    explicit running(const std::string& screen, const std::string& resources,
                     const std::vector<std::string>& env_extra = {})
        : x(false, 24, -1, {"-screen", "0", screen + "x24"})
    {
        if (!resources.empty())
            xtest::set_resources(x, resources);
        std::vector<std::string> env = x.env();
        env.insert(env.end(), env_extra.begin(), env_extra.end());
        app = std::make_unique<xtest::child>(std::vector<std::string>{snowfall}, env);
        window = x.find_window(caption, start_limit, app->pid());
    }

    // Waits until the window is 640 n x 480 n and shows flakes in n x n blocks, then looks a few
    // more times, a new picture each time: "" when every one of those looks was white on black
    // in such blocks. Until the first, the window may still show what it showed before it was
    // resized (no X window is resized and repainted at one stroke).
    std::string animates_at(int n)
    {
        const auto deadline = steady::now() + start_limit;
        std::vector<std::uint32_t> last;
        int looks = 0;
        std::string fault = "no look";
        while (looks < 5 && steady::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(10));
            const auto g = x.geometry(window);
            if (g.width != 640 * n || g.height != 480 * n) {
                fault =
                    "the window is " + std::to_string(g.width) + " x " + std::to_string(g.height);
                if (looks > 0)
                    return fault;
                continue;
            }
            const auto px = x.capture(window);
            if (px.empty() || px == last)
                continue;
            last = px;
            std::size_t whites = 0, others = 0;
            for (const std::uint32_t p : px) {
                whites += p == white;
                others += p != white && p != black;
            }
            if (others != 0)
                fault = std::to_string(others) + " pixels neither black nor white";
            else if (const std::size_t split = split_blocks(px, n); split != 0)
                fault = std::to_string(split) + " blocks not of one colour";
            else if (whites == 0)
                fault = "no flakes";
            else
                fault = "";
            if (!fault.empty() && looks > 0)
                return fault + " after " + std::to_string(looks) + " good looks";
            looks += fault.empty();
        }
        return looks == 5 ? "" : fault;
    }

    // After a close: status 0, the start-up line alone, nothing on standard error.
    std::string closes_cleanly()
    {
        x.send_delete_window(window);
        return xtest::unclean_exit(app->finish(end_limit), " graph == OK\n");
    }

    xtest::xserver x;
    std::unique_ptr<xtest::child> app;
    xtest::window_id window = 0;
};

TEST(snowfall_x_scale, animates_in_whole_blocks_at_the_desktops_factor)
{
    struct row {
        const char* what;
        const char* screen;
        std::string resources;
        std::vector<std::string> env;
        int factor;
    };
    const row rows[] = {
        {"Xft.dpi 192", "2560x1600", "Xft.dpi:\t192\n", {}, 2},
        {"Xft.dpi 288", "2560x1600", "Xft.dpi:\t288\n", {}, 3},
        {"GDK_SCALE 2", "2560x1600", "", {"GDK_SCALE=2"}, 2},
        {"Xft.dpi 192 on a screen too small", "1024x768", "Xft.dpi:\t192\n", {}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        running s(r.screen, r.resources, r.env);
        ASSERT_TRUE(s.window) << "no window; stderr: " << s.app->err();
        EXPECT_EQ(s.animates_at(r.factor), "") << "stderr: " << s.app->err();
        EXPECT_EQ(s.closes_cleanly(), "");
    }
}

// xrdb while it runs: the window grows to 1280 x 960 and goes on in 2 x 2 blocks, and back.
TEST(snowfall_x_scale, follows_the_resources_changed_while_it_runs)
{
    running s("2560x1600", "");
    ASSERT_TRUE(s.window) << "no window; stderr: " << s.app->err();
    EXPECT_EQ(s.animates_at(1), "") << "stderr: " << s.app->err();
    xtest::set_resources(s.x, "Xft.dpi:\t192\n");
    EXPECT_EQ(s.animates_at(2), "") << "after Xft.dpi 192; stderr: " << s.app->err();
    xtest::set_resources(s.x, "Xft.dpi:\t96\n");
    EXPECT_EQ(s.animates_at(1), "") << "after Xft.dpi 96; stderr: " << s.app->err();
    EXPECT_EQ(s.closes_cleanly(), "");
}

}  // namespace
