// The X11 window at the desktop's scale, on real Xvfb: the window probe (tests/bgi) started
// under each setting a desktop leaves (GDK_SCALE, an XSETTINGS manager's
// Gdk/WindowScalingFactor, Xft.dpi in the root window's resources), read back through Xlib:
// the window's size and size hints, and its pixels, the probe's page widened into whole blocks,
// at every depth, with and without MIT-SHM; then the settings changed under a sleeping probe.
#include "tests/bgi/window_contract.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"
#include "tools/xtest/xsettings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using contract::differing;
using contract::expected_pixels;
using contract::split_blocks;
using contract::widened;
using xtest::caption;
using xtest::milliseconds;
using xtest::start_limit;
using steady = std::chrono::steady_clock;

const std::string probe = WINDOW_PROBE;
const std::string scaling_factor = "Gdk/WindowScalingFactor";

// What a desktop has set before the program starts; empty: not set.
struct settings {
    std::string gdk_scale;
    std::string resources;  // RESOURCE_MANAGER's text
    std::string xsettings;  // _XSETTINGS_SETTINGS' bytes, held by a manager
};

std::string dpi(const std::string& value) { return "Xft.dpi:\t" + value + "\n"; }

// A probe showing its page on a server of its own with s set, its window found.
struct scaled_probe {
    scaled_probe(const settings& s, const std::string& screen, int depth = 24,
                 bool shared_memory = true, bool window_manager = false)
        : x(window_manager, depth, -1, server_args(screen, depth, shared_memory)),
          dump(xtest::temp_path("scale-page"))
    {
        if (!s.resources.empty())
            xtest::set_resources(x, s.resources);
        if (!s.xsettings.empty())
            owner = std::make_unique<xtest::xsettings_owner>(x, s.xsettings);
        std::vector<std::string> env = x.env();
        if (!s.gdk_scale.empty())
            env.push_back("GDK_SCALE=" + s.gdk_scale);
        app = std::make_unique<xtest::child>(std::vector<std::string>{probe, "show", dump}, env);
    }
    ~scaled_probe() { std::remove(dump.c_str()); }

    static std::vector<std::string> server_args(const std::string& screen, int depth,
                                                bool shared_memory)
    {
        std::vector<std::string> a{"-screen", "0", screen + "x" + std::to_string(depth)};
        if (!shared_memory) {
            a.emplace_back("-extension");
            a.emplace_back("MIT-SHM");
        }
        return a;
    }

    ::testing::AssertionResult started()
    {
        if (!app->wait_for_output("ready\n", start_limit))
            return ::testing::AssertionFailure()
                   << "no ready line; stdout: " << app->out() << " stderr: " << app->err();
        window = x.find_window(caption, start_limit, app->pid());
        if (!window)
            return ::testing::AssertionFailure() << "no window captioned " << caption;
        page = expected_pixels(xtest::read_file(dump));
        if (page.size() != 640u * 480u)
            return ::testing::AssertionFailure() << "no page dumped";
        return ::testing::AssertionSuccess();
    }

    // Waits until the window is 640 n x 480 n with its size hints fixed there and shows the page
    // in n x n blocks; "" then, otherwise what it showed last.
    std::string shows_at(int n)
    {
        const auto want = widened(page, n);
        const auto deadline = steady::now() + start_limit;
        std::string fault;
        for (;;) {
            const auto g = x.geometry(window);
            const auto h = x.normal_hints(window);
            fault = "";
            if (g.width != 640 * n || g.height != 480 * n)
                fault =
                    "the window is " + std::to_string(g.width) + " x " + std::to_string(g.height);
            else if (!h.has_min || !h.has_max || h.min_width != g.width || h.max_width != g.width ||
                     h.min_height != g.height || h.max_height != g.height)
                fault = "its size hints are not fixed at its size";
            if (fault.empty()) {
                const auto got = x.capture(window);
                if (got.empty())
                    fault = "no capture: " + x.capture_error();
                else if (const std::size_t split = split_blocks(got, n); split != 0)
                    fault = std::to_string(split) + " blocks not of one colour";
                else if (const std::size_t d = differing(got, want); d != 0)
                    fault = std::to_string(d) + " pixels differ from the page widened";
            }
            if (fault.empty() || steady::now() >= deadline)
                return fault;
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    xtest::xserver x;
    std::unique_ptr<xtest::xsettings_owner> owner;
    std::string dump;
    std::unique_ptr<xtest::child> app;
    xtest::window_id window = 0;
    std::vector<std::uint32_t> page;
};

struct start_row {
    const char* what;
    settings set;
    const char* screen;
    int factor;
};

const start_row start_rows[] = {
    {"nothing set", {}, "1024x768", 1},
    {"Xft.dpi 96", {"", dpi("96"), ""}, "2560x1600", 1},
    {"Xft.dpi 144", {"", dpi("144"), ""}, "2560x1600", 1},
    {"Xft.dpi 192", {"", dpi("192"), ""}, "2560x1600", 2},
    {"Xft.dpi 240", {"", dpi("240"), ""}, "2560x1600", 2},
    {"Xft.dpi 288", {"", dpi("288"), ""}, "2560x1600", 3},
    {"Xft.dpi 288 among other resources",
     {"", "Xft.antialias: 1\n" + dpi("288") + "Xcursor.size: 48\n", ""},
     "2560x1600",
     3},
    {"Xft.dpi 192 on a screen too small", {"", dpi("192"), ""}, "1024x768", 1},
    {"Xft.dpi 288 on a screen too small", {"", dpi("288"), ""}, "1600x1200", 2},
    {"Xft.dpi 0", {"", dpi("0"), ""}, "2560x1600", 1},
    {"Xft.dpi minus 192", {"", dpi("-192"), ""}, "2560x1600", 1},
    {"Xft.dpi 10000", {"", dpi("10000"), ""}, "2560x1600", 1},
    {"Xft.dpi text", {"", dpi("large"), ""}, "2560x1600", 1},
    {"GDK_SCALE 2", {"2", "", ""}, "2560x1600", 2},
    {"GDK_SCALE 3", {"3", "", ""}, "2560x1600", 3},
    {"GDK_SCALE 2 before Xft.dpi 288", {"2", dpi("288"), ""}, "2560x1600", 2},
    {"GDK_SCALE 2 before XSETTINGS 3",
     {"2", "", xtest::xsettings_integer(scaling_factor, 3)},
     "2560x1600",
     2},
    {"GDK_SCALE 0", {"0", dpi("288"), ""}, "2560x1600", 1},
    {"GDK_SCALE minus 2", {"-2", dpi("288"), ""}, "2560x1600", 1},
    {"GDK_SCALE 10000", {"10000", dpi("288"), ""}, "2560x1600", 1},
    {"GDK_SCALE text", {"two", dpi("288"), ""}, "2560x1600", 1},
    {"XSETTINGS 2", {"", "", xtest::xsettings_integer(scaling_factor, 2)}, "2560x1600", 2},
    {"XSETTINGS 3, most significant byte first",
     {"", "", xtest::xsettings_integer(scaling_factor, 3, true)},
     "2560x1600",
     3},
    {"XSETTINGS 3 before Xft.dpi 192",
     {"", dpi("192"), xtest::xsettings_integer(scaling_factor, 3)},
     "2560x1600",
     3},
    {"XSETTINGS 1 before Xft.dpi 192",
     {"", dpi("192"), xtest::xsettings_integer(scaling_factor, 1)},
     "2560x1600",
     1},
    {"XSETTINGS without the factor, then Xft.dpi 192",
     {"", dpi("192"), xtest::xsettings_integer("Gdk/UnscaledDPI", 98304)},
     "2560x1600",
     2},
    {"XSETTINGS 0", {"", dpi("192"), xtest::xsettings_integer(scaling_factor, 0)}, "2560x1600", 1},
    {"XSETTINGS minus 1",
     {"", dpi("192"), xtest::xsettings_integer(scaling_factor, -1)},
     "2560x1600",
     1},
    {"XSETTINGS 10000",
     {"", dpi("192"), xtest::xsettings_integer(scaling_factor, 10000)},
     "2560x1600",
     1},
    {"XSETTINGS text",
     {"", dpi("192"), xtest::xsettings_string(scaling_factor, "2")},
     "2560x1600",
     1},
    {"XSETTINGS cut short, then Xft.dpi 192",
     {"", dpi("192"), xtest::xsettings_integer(scaling_factor, 3).substr(0, 30)},
     "2560x1600",
     2},
};

void PrintTo(const start_row& r, std::ostream* out) { *out << r.what; }

// The row's words as a test name: letters and digits, the rest one underscore.
std::string name_of(const start_row& r)
{
    std::string name;
    for (const char* c = r.what; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

class opens_at : public ::testing::TestWithParam<start_row> {};

// At the factor the settings say, and silent about bad values.
TEST_P(opens_at, the_factor_the_settings_say_in_whole_blocks)
{
    const start_row& r = GetParam();
    scaled_probe p(r.set, r.screen);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.shows_at(r.factor), "") << "at factor " << r.factor;
    EXPECT_TRUE(p.app->running());
    EXPECT_EQ(p.app->err(), "");
}

INSTANTIATE_TEST_SUITE_P(window_x11_scale, opens_at, ::testing::ValuesIn(start_rows),
                         [](const auto& info) { return name_of(info.param); });

// The page is drawn in the visual's own pixels at every depth and widened there, into a shared
// image or one sent in requests; the probe's page is black and white, which every depth shows
// exactly.
TEST(window_x11_scale, shows_whole_blocks_at_every_depth_with_and_without_shared_memory)
{
    struct server_case {
        int depth;
        bool shared_memory;
        int factor;
    };
    for (const server_case c :
         {server_case{16, true, 2}, server_case{16, false, 2}, server_case{24, false, 2},
          server_case{30, true, 2}, server_case{30, false, 3}, server_case{24, false, 3}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) +
                     (c.shared_memory ? "" : ", no shared memory") + ", factor " +
                     std::to_string(c.factor));
        scaled_probe p({"", dpi(std::to_string(96 * c.factor)), ""}, "2560x1600", c.depth,
                       c.shared_memory);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.shows_at(c.factor), "");
        EXPECT_EQ(p.app->err(), "");
    }
}

// The program still draws on 640 x 480 whatever the window's factor.
TEST(window_x11_scale, the_program_still_draws_on_640_by_480)
{
    xtest::xserver x(false, 24, -1, {"-screen", "0", "2560x1600x24"});
    std::vector<std::string> env = x.env();
    env.emplace_back("GDK_SCALE=3");
    xtest::child app({probe, "extent"}, env);
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << "stderr: " << app.err();
    EXPECT_EQ(app.out(), "extent 639 479\nready\n");
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w);
    EXPECT_EQ(x.geometry(w).width, 1920);
    EXPECT_EQ(x.geometry(w).height, 1440);
}

// A window manager frames the larger window and keeps it at its size.
TEST(window_x11_scale, a_window_manager_keeps_it_at_its_factor)
{
    scaled_probe p({"", dpi("192"), ""}, "2560x1600", 24, true, true);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.shows_at(2), "");
    const auto g = p.x.geometry(p.window);
    EXPECT_GT(g.y, g.frame_y) << "no frame around the window";
    EXPECT_EQ(p.app->err(), "");
}

// The settings changed while the probe sleeps after drawing its page: the window follows each
// change, to its new size and the page in blocks of it, as a desktop's settings dialog or
// `xrdb -merge` would change them; also under a window manager.
TEST(window_x11_scale, a_sleeping_program_follows_each_change_of_the_settings)
{
    for (const auto& c : xtest::wm_cases) {
        SCOPED_TRACE(c.name);
        scaled_probe p({}, "2560x1600", 24, true, c.window_manager);
        ASSERT_TRUE(p.started());
        ASSERT_EQ(p.shows_at(1), "");

        xtest::set_resources(p.x, "Xft.antialias: 1\n" + dpi("192"));
        EXPECT_EQ(p.shows_at(2), "") << "Xft.dpi 192";
        {
            xtest::xsettings_owner manager(p.x, xtest::xsettings_integer(scaling_factor, 3));
            EXPECT_EQ(p.shows_at(3), "") << "a manager saying 3";
            manager.set(xtest::xsettings_integer(scaling_factor, 1));
            EXPECT_EQ(p.shows_at(1), "") << "its setting changed to 1";
            xtest::xsettings_owner next(p.x, xtest::xsettings_integer(scaling_factor, 3, true));
            EXPECT_EQ(p.shows_at(3), "") << "a new manager saying 3";
        }
        EXPECT_EQ(p.shows_at(2), "") << "the managers gone: Xft.dpi 192 again";
        xtest::set_resources(p.x, dpi("288"));
        EXPECT_EQ(p.shows_at(3), "") << "Xft.dpi 288";
        xtest::set_resources(p.x, dpi("ninety-six"));
        EXPECT_EQ(p.shows_at(1), "") << "Xft.dpi text";
        EXPECT_TRUE(p.app->running());
        EXPECT_EQ(p.app->err(), "");
    }
}

}  // namespace
