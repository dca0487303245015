// What the window contract (tests/bgi/window_contract_test.cpp, on the probe) does not cover of
// GNUstep's build: snowfall itself under a private Xvfb, with and without openbox, its window
// served from the process's main thread with the program on a thread of its own and read back
// through Xlib; and its starts without an X server. GNUstep keeps its defaults, its message
// ports and the daemons it starts (gdnc) in a folder of each run's own, which the run's end
// takes away with whatever it started.
#include "tests/bgi/cocoa/gnustep_home.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using xtest::caption;
using xtest::end_limit;
using xtest::milliseconds;
using xtest::start_limit;

// A folder for GNUstep's files, taken away with the processes GNUstep started there.
class gnustep_home {
public:
    gnustep_home()
    {
        std::string pattern = xtest::temp_path("gnustep") + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder for GNUstep");
        dir_ = pattern;
    }
    ~gnustep_home()
    {
        gnustep::end_started_in(dir_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    gnustep_home(const gnustep_home&) = delete;
    gnustep_home& operator=(const gnustep_home&) = delete;

    std::vector<std::string> env(std::vector<std::string> e) const
    {
        const auto mine = gnustep::env_in(dir_);
        e.insert(e.end(), mine.begin(), mine.end());
        return e;
    }

private:
    std::string dir_;
};

// A program of GNUstep's build started on a server of its own, with its window found.
struct running {
    running(bool window_manager, const std::vector<std::string>& argv)
        : x(window_manager), with_manager(window_manager), app(argv, home.env(x.env()))
    {}

    ::testing::AssertionResult started(const std::string& line)
    {
        if (!app.wait_for_output(line, start_limit))
            return ::testing::AssertionFailure()
                   << "no line " << line << "; stdout: " << app.out() << " stderr: " << app.err();
        window = x.find_window(caption, start_limit);  // GNUstep sets no _NET_WM_PID
        if (!window)
            return ::testing::AssertionFailure() << "no window captioned " << caption;
        return ::testing::AssertionSuccess();
    }

    // The window manager's close where there is one, else the client message it would send.
    void close()
    {
        if (with_manager)
            x.request_close(window);
        else
            x.send_delete_window(window);
    }

    gnustep_home home;
    xtest::xserver x;
    bool with_manager;
    xtest::child app;
    xtest::window_id window = 0;
};

std::size_t white_pixels(const std::vector<std::uint32_t>& px)
{
    std::size_t n = 0;
    for (std::uint32_t p : px)
        n += p == 0xFFFFFF;
    return n;
}

// snowfall as a user starts it: its line, its window where and as big as it should be, flakes
// that fall, and a close that ends it with status 0, under a window manager and without one.
TEST(window_gnustep, snowfall_opens_its_window_falls_and_ends_when_closed)
{
    for (const auto& c : xtest::wm_cases) {
        SCOPED_TRACE(c.name);
        running r(c.window_manager, {SNOWFALL});
        ASSERT_TRUE(r.started(" graph == OK\n"));
        EXPECT_EQ(r.x.wm_name(r.window), caption);
        const auto g = r.x.geometry(r.window);
        EXPECT_EQ(g.width, 640);
        EXPECT_EQ(g.height, 480);
        EXPECT_EQ(g.frame_x, 0);
        EXPECT_EQ(g.frame_y, 0);
        if (c.window_manager) {
            EXPECT_GT(g.y, g.frame_y) << "no frame around the window";
        }
        const auto h = r.x.normal_hints(r.window);
        EXPECT_TRUE(h.has_min && h.has_max);
        EXPECT_EQ(h.min_width, 640);
        EXPECT_EQ(h.max_width, 640);
        EXPECT_EQ(h.min_height, 480);
        EXPECT_EQ(h.max_height, 480);

        // Falling: the picture shows flakes, and changes.
        std::vector<std::uint32_t> first;
        const auto deadline = std::chrono::steady_clock::now() + start_limit;
        while (white_pixels(first) < 100 && std::chrono::steady_clock::now() < deadline)
            first = r.x.capture(r.window);
        ASSERT_GE(white_pixels(first), 100u) << "no flakes to be seen";
        std::vector<std::uint32_t> later = first;
        while (later == first && std::chrono::steady_clock::now() < deadline)
            later = r.x.capture(r.window);
        EXPECT_NE(later, first) << "the flakes stand still";

        r.close();
        EXPECT_EQ(xtest::unclean_exit(r.app.finish(end_limit), " graph == OK\n"), "");
    }
}

// All of a process's threads' time on a CPU, in ns (schedstat's first field).
long long process_cpu_ns(pid_t pid)
{
    long long sum = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& t : std::filesystem::directory_iterator(tasks)) {
        long long ns = 0;
        std::ifstream(t.path() / "schedstat") >> ns;
        sum += ns;
    }
    return sum;
}

// Iconified by openbox, the window becomes GNUstep's miniwindow: the program waits in delay and
// nothing is presented, so within a generous limit a whole second passes in which none of the
// process's threads runs at all; the client message of a close still ends it with status 0.
// (GNUstep brings such a window back from its own icon, not through the window manager, so
// the way back is not tried.)
TEST(window_gnustep, an_iconified_window_costs_nothing_and_still_closes)
{
    running r(true, {WINDOW_PROBE, "run"});
    ASSERT_TRUE(r.started("ready\n"));
    r.x.iconify(r.window);
    bool still = false;
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (!still && std::chrono::steady_clock::now() < deadline) {
        const long long before = process_cpu_ns(r.app.pid());
        std::this_thread::sleep_for(milliseconds(1000));
        still = process_cpu_ns(r.app.pid()) == before;
    }
    EXPECT_TRUE(still) << "the program kept running while its window was iconified";
    r.x.send_delete_window(r.window);
    EXPECT_EQ(xtest::unclean_exit(r.app.finish(end_limit), "ready\ntail"), "");
}

// Without an X server GNUstep's AppKit has nothing to draw on: one gfx: line on standard
// error and nothing of GNUstep's own, the start-up's failure line, status 1.
TEST(window_gnustep, no_x_server_gives_one_line_and_status_1)
{
    const struct row {
        const char* name;
        std::string display;
    } rows[] = {
        {"DISPLAY unset", "DISPLAY"},
        {"no server at DISPLAY", "DISPLAY=:" + std::to_string(9000 + ::getpid() % 900)},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        gnustep_home home;
        xtest::child app({SNOWFALL}, home.env({w.display, "WAYLAND_DISPLAY"}));
        const xtest::run_result res = app.finish(end_limit);
        ASSERT_TRUE(res.finished);
        EXPECT_TRUE(res.exited);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, "graph error, exit\n");
        EXPECT_EQ(xtest::lines_in(res.err), 1) << res.err;
        EXPECT_EQ(res.err.rfind("gfx: ", 0), 0u) << res.err;
    }
}

}  // namespace
