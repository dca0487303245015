// The real window under Xvfb: the probe program (bgi::windowed) against a private server,
// read back through Xlib. The tests see only what any X client would see. The same tests for
// each window side: tests/bgi/x11 builds them for the Linux window, and tests/wine for the Win32
// window of the Windows build, whose probe Wine runs and turns into an X window; the few places
// where the two differ say why.
#include "tests/bgi/thread_view.h"
#include "tests/bgi/window_contract.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <X11/keysym.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using contract::differing;
using contract::expected_pixels;
using xtest::caption;
using xtest::end_limit;
using xtest::lines_in;
using xtest::milliseconds;
using xtest::start_limit;

// WINDOW_TESTS names the suite after the window side: window_x11 or window_win32. The probe
// is the Windows build's when a Wine runner is given.
const xtest::program probe(WINDOW_PROBE, WINE_RUN);
const bool win32 = probe.windows();
[[maybe_unused]] const bool desktops_apart = (xtest::one_desktop_per_server(probe), true);
const std::string eol = probe.eol();

// Captures until the window shows want (a present may still be on its way); the last capture.
// Wine may give the window another X window after it was found: then that one is read.
std::vector<std::uint32_t> await_pixels(xtest::xserver& x, xtest::window_id& w,
                                        const std::vector<std::uint32_t>& want)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    std::vector<std::uint32_t> got;
    for (;;) {
        got = x.capture(w);
        if (got == want || std::chrono::steady_clock::now() >= deadline)
            return got;
        if (got.empty()) {
            if (const auto again = x.find_window(caption, milliseconds(0)))
                w = again;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
}

// A probe started on its own server, with its window found.
struct running_probe {
    explicit running_probe(bool window_manager, const std::string& mode = "show", int depth = 24,
                           const std::vector<std::string>& server_args = {})
        : x(window_manager, depth, -1, server_args), dump(xtest::temp_path("window-page")),
          app(probe.argv({mode, dump}), x.env())
    {}
    ~running_probe() { std::remove(dump.c_str()); }

    ::testing::AssertionResult started()
    {
        if (!app.wait_for_output("ready" + eol, start_limit))
            return ::testing::AssertionFailure()
                   << "no ready line; stdout: " << app.out() << " stderr: " << app.err();
        window = x.find_window(caption, start_limit);
        if (!window)
            return ::testing::AssertionFailure() << "no window captioned " << caption;
        return ::testing::AssertionSuccess();
    }

    // Why a capture did not show the page: the capture's error and the probe's state.
    std::string why()
    {
        const auto now = x.find_window(caption, milliseconds(0));
        const char* shown = now == window ? "the same" : now ? "another" : "not viewable";
        return x.capture_error() + "; the probe is " + (app.running() ? "running" : "gone") +
               ", its window " + shown + ", stderr: " + app.err();
    }

    xtest::xserver x;
    std::string dump;
    xtest::child app;
    xtest::window_id window = 0;
};

TEST(WINDOW_TESTS, window_has_caption_size_position_and_fixed_size)
{
    for (const auto& c : xtest::wm_cases) {
        SCOPED_TRACE(c.name);
        running_probe p(c.window_manager);
        ASSERT_TRUE(p.started());

        EXPECT_EQ(p.x.wm_name(p.window), caption);
        const auto g = p.x.geometry(p.window);
        EXPECT_EQ(g.width, 640);
        EXPECT_EQ(g.height, 480);
        if (win32) {
            EXPECT_EQ(xtest::wine_placement_fault(g, c.window_manager), "");
        } else {
            // The outer corner (the frame's, when a window manager adds one) is the screen's
            // corner.
            EXPECT_EQ(g.frame_x, 0);
            EXPECT_EQ(g.frame_y, 0);
            if (!c.window_manager) {
                EXPECT_EQ(g.x, 0);
                EXPECT_EQ(g.y, 0);
            } else {
                EXPECT_GT(g.y, g.frame_y) << "no frame around the window";
            }
        }
        const auto h = p.x.normal_hints(p.window);
        EXPECT_TRUE(h.has_min && h.has_max);
        EXPECT_EQ(h.min_width, 640);
        EXPECT_EQ(h.max_width, 640);
        EXPECT_EQ(h.min_height, 480);
        EXPECT_EQ(h.max_height, 480);
    }
}

TEST(WINDOW_TESTS, shows_the_visual_page_and_repaints_when_uncovered)
{
    running_probe p(false);
    ASSERT_TRUE(p.started());
    const auto page = xtest::read_file(p.dump);
    ASSERT_EQ(page.size(), 640u * 480u);
    const auto want = expected_pixels(page);

    EXPECT_EQ(differing(await_pixels(p.x, p.window, want), want), 0u) << p.why();

    // Nothing changes on the pages meanwhile: only the repaint after exposure can restore it.
    const auto cover = p.x.cover(0, 0, 700, 520, 0x00FF00);
    std::this_thread::sleep_for(milliseconds(100));
    p.x.destroy_window(cover);
    EXPECT_EQ(differing(await_pixels(p.x, p.window, want), want), 0u) << p.why();
}

// A present may send a picture drawn a refresh earlier; once the program stops flipping, the
// page it left visible still comes to the screen.
TEST(WINDOW_TESTS, shows_the_last_visual_page_once_the_program_stops_flipping)
{
    running_probe p(false, "settle");
    ASSERT_TRUE(p.started());
    const auto want = expected_pixels(xtest::read_file(p.dump));
    ASSERT_EQ(want.size(), 640u * 480u);
    EXPECT_EQ(differing(await_pixels(p.x, p.window, want), want), 0u) << p.why();
}

// On X, depth 24 is drawn straight into our own image, shared with the server (MIT-SHM) or,
// where the server has no MIT-SHM, sent in XPutImage requests; depths 15, 16 and 30 are
// converted into our image. Under Wine, Wine's X driver shows the Win32
// window's DIB at 15, 16 and 24.
TEST(WINDOW_TESTS, shows_the_visual_page_at_every_true_colour_depth)
{
    struct server_case {
        int depth;
        bool shared_memory;
    };
    for (const server_case c :
         {server_case{15, true}, server_case{16, true}, server_case{24, true},
          server_case{30, true}, server_case{24, false}, server_case{30, false}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) +
                     (c.shared_memory ? "" : ", no shared memory"));
        // Windows has no 30-bit desktop, and Wine 8 does not show a window's DIB right on a 30-bit
        // X screen. Without MIT-SHM only our own X image changes.
        if (win32 && (c.depth == 30 || !c.shared_memory))
            continue;
        running_probe p(false, "show", c.depth,
                        c.shared_memory ? std::vector<std::string>{}
                                        : std::vector<std::string>{"-extension", "MIT-SHM"});
        ASSERT_TRUE(p.started());
        const auto page = xtest::read_file(p.dump);
        ASSERT_EQ(page.size(), 640u * 480u);
        // Black and white only, which every depth shows exactly.
        const auto want = expected_pixels(page);
        EXPECT_EQ(differing(await_pixels(p.x, p.window, want), want), 0u) << p.why();
        EXPECT_EQ(p.app.err(), "");
    }
}

TEST(WINDOW_TESTS, close_message_ends_with_status_0_and_flushed_output)
{
    struct row {
        const char* what;
        bool window_manager;
        const char* mode;  // show: the main thread sleeps in delay; busy: it draws and flips
    };
    const row rows[] = {{"sleeping", false, "show"},
                        {"drawing", false, "busy"},
                        {"sleeping, openbox", true, "show"},
                        {"drawing, openbox", true, "busy"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        running_probe p(r.window_manager, r.mode);
        ASSERT_TRUE(p.started());

        // Keys and clicks change nothing, not even Escape.
        p.x.send_key(p.window, XK_Escape);
        p.x.send_key(p.window, XK_q);
        p.x.send_click(p.window, 20, 20, 1);
        p.x.send_click(p.window, 20, 20, 3);
        std::this_thread::sleep_for(milliseconds(200));
        ASSERT_TRUE(p.app.running()) << "stderr: " << p.app.err();

        // Under Wine, WM_DELETE_WINDOW arrives as WM_CLOSE, as from the close button on Windows.
        p.x.send_delete_window(p.window);
        EXPECT_EQ(xtest::unclean_exit(p.app.finish(end_limit), contract::closed_output(eol)), "");
    }
}

// The window is up before initgraph returns. A close that comes before the program has checked
// graphresult and said how its start went waits for it, so that line is never lost.
TEST(WINDOW_TESTS, close_during_a_slow_start_up_waits_for_the_program)
{
    xtest::xserver x(false);
    xtest::child app(probe.argv({"late", "400"}), x.env());
    const auto window = x.find_window(caption, start_limit);
    ASSERT_TRUE(window) << "stderr: " << app.err();
    x.send_delete_window(window);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), "started"), "");
}

// A program that never makes another graphics call after graphresult can still be closed,
// whether it sleeps or computes; its output is flushed.
TEST(WINDOW_TESTS, close_works_for_a_program_that_makes_no_further_graphics_call)
{
    for (const char* mode : {"idle", "spin"}) {
        SCOPED_TRACE(mode);
        xtest::xserver x(false);
        xtest::child app(probe.argv({mode}), x.env());
        const auto window = x.find_window(caption, start_limit, app.pid());
        ASSERT_TRUE(window) << "stderr: " << app.err();
        std::this_thread::sleep_for(milliseconds(100));
        x.send_delete_window(window);
        EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), "started"), "");
    }
}

// A write to a dead X server must not kill the program by SIGPIPE, so the window thread blocks
// it; the main thread does not, so the program's own standard output keeps SIGPIPE's meaning.
TEST(WINDOW_TESTS, sigpipe_is_blocked_on_the_window_thread_only)
{
    if (win32)
        GTEST_SKIP() << "Windows has no SIGPIPE";
    running_probe p(false);
    ASSERT_TRUE(p.started());
    const std::string tasks = "/proc/" + std::to_string(p.app.pid()) + "/task/";
    const auto blocked = [&](const std::string& tid) {
        std::ifstream status(tasks + tid + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1) & 1) != 0;
        ADD_FAILURE() << "no SigBlk line for thread " << tid;
        return false;
    };
    std::string window_tid;
    DIR* dir = opendir(tasks.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        std::string comm;
        std::ifstream(tasks + e->d_name + "/comm") >> comm;
        if (comm == "gfx-window")
            window_tid = e->d_name;
    }
    closedir(dir);
    ASSERT_FALSE(window_tid.empty());
    EXPECT_TRUE(blocked(window_tid));
    EXPECT_FALSE(blocked(std::to_string(p.app.pid())));
}

// Nobody sees frames drawn while the window cannot be seen: the program then waits in delay,
// the window presents nothing, and both go on once it is seen again. A close still ends it.
TEST(WINDOW_TESTS, nothing_is_drawn_or_presented_while_the_window_cannot_be_seen)
{
    if (win32)
        GTEST_SKIP() << "Wine's window is an X window of Wine's; what hides it is Wine's";
    enum class how { unmap, cover, iconify };
    struct row {
        const char* what;
        bool window_manager;
        how hide;
    };
    const row rows[] = {{"unmapped", false, how::unmap},
                        {"fully covered", false, how::cover},
                        {"iconified, openbox", true, how::iconify}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        running_probe p(r.window_manager, "run");
        ASSERT_TRUE(p.started());
        const pid_t pid = p.app.pid();
        const contract::thread_view main = contract::main_thread(pid);
        const contract::thread_view window = contract::thread_named(pid, "gfx-window");
        ASSERT_FALSE(main.dir.empty() || window.dir.empty());
        xtest::window_id cover = 0;
        const auto hide = [&] {
            if (r.hide == how::unmap)
                p.x.unmap(p.window);
            else if (r.hide == how::cover)
                cover = p.x.cover(0, 0, 700, 520, 0x00FF00);
            else
                p.x.iconify(p.window);
        };
        const auto show = [&] {
            if (r.hide == how::cover)
                p.x.destroy_window(cover);
            else
                p.x.map(p.window);
        };
        ASSERT_TRUE(contract::goes_on(main, window, start_limit));
        hide();
        EXPECT_TRUE(contract::stands_still(main, window, start_limit));
        show();
        EXPECT_TRUE(contract::goes_on(main, window, start_limit));
        ASSERT_TRUE(p.app.running()) << "stderr: " << p.app.err();

        hide();
        EXPECT_TRUE(contract::stands_still(main, window, start_limit));
        p.x.send_delete_window(p.window);
        EXPECT_EQ(xtest::unclean_exit(p.app.finish(end_limit), "ready" + eol + "tail"), "");
    }
}

TEST(WINDOW_TESTS, losing_the_x_server_ends_with_one_line_and_nonzero_status)
{
    for (const contract::probe_mode& m : contract::running_modes) {
        SCOPED_TRACE(m.what);
        running_probe p(false, m.mode);
        ASSERT_TRUE(p.started());
        p.x.kill();
        const auto res = p.app.finish(end_limit);
        ASSERT_TRUE(res.finished);
        EXPECT_TRUE(res.exited) << "signal " << res.signal;
        EXPECT_NE(res.status, 0);
        if (win32) {
            // Windows has no such event: Wine's own X connections report it, one line each.
            EXPECT_GE(lines_in(res.err), 1) << res.err;
        } else {
            EXPECT_EQ(lines_in(res.err), 1) << res.err;
            EXPECT_EQ(res.err.rfind("gfx: ", 0), 0u) << res.err;
        }
    }
}

TEST(WINDOW_TESTS, no_display_makes_initgraph_fail)
{
    // A display number far above any that Xvfb -displayfd hands out. Borrowing one from a server
    // this test had just stopped let a test running beside it start its own server there, and
    // the probe then opened its window on that one.
    std::string dead_display;
    for (int n = 60999; dead_display.empty(); --n)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0)
            dead_display = ":" + std::to_string(n);
    struct row {
        const char* what;
        std::vector<std::string> env;
        std::string failure;  // how the line begins on Linux
    };
    const std::string none = "gfx: no display to open the window on (";
    const row rows[] = {
        {"DISPLAY unset", {"DISPLAY", "WAYLAND_DISPLAY"}, none},
        {"DISPLAY names no server",
         {"DISPLAY=" + dead_display, "WAYLAND_DISPLAY"},
         "gfx: cannot connect to the X server at " + dead_display + ": "},
        // Variables that once chose another library's invisible drivers must not turn into a
        // false success, nor into lines that are not ours.
        {"dummy driver asked for", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"}, none},
        {"stale SDL variables",
         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen",
          "SDL_DYNAMIC_API=/nonexistent"},
         none},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        xtest::child app(probe.argv({"show"}), r.env);
        const auto res = app.finish(end_limit);
        EXPECT_TRUE(xtest::desktop_gone(probe));
        ASSERT_TRUE(res.finished);
        EXPECT_EQ(res.status, 3);
        EXPECT_EQ(res.out.rfind("graphresult ", 0), 0u) << res.out;
        EXPECT_NE(res.out, "graphresult 0" + eol);
        EXPECT_EQ(lines_in(res.err), 1) << res.err;
        const std::string failure = win32 ? "gfx: CreateWindowExW failed" : r.failure;
        EXPECT_EQ(res.err.rfind(failure, 0), 0u) << res.err;
    }
}

}  // namespace
