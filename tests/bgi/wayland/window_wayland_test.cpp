// What is Wayland's own beside the window contract (tests/bgi/window_contract_test.cpp, whose
// Wayland stages are in wayland_stage.cpp): the window probe (bgi::windowed, the Linux window
// side, whose window thread picks Wayland when a compositor is reachable) at output scale 2 on
// sway, weston and mutter headless, at 1.5 on KWin (nested in sway), and moved between scales
// on the fake compositor; sway's closes at random moments; the compositor lost during the
// start; broken compositors; libdecor's title bar where the compositor draws none (weston,
// mutter) and its fallback rules. Each case has compositors of its own, and waits for what it
// looks for up to a generous deadline.
#include "tests/bgi/wayland/wayland_stage.h"
#include "tests/bgi/window_contract.h"
#include "tools/wltest/compositor.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// libdecor's plugin draws its title with cairo and pango, whose fontconfig caches live until
// the process ends.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

using steady = std::chrono::steady_clock;
using contract::differing;
using contract::expected_pixels;
using wltest::compositor;
using wltest::eventually;
using wltest::kind;
using xtest::caption;
using xtest::end_limit;
using xtest::lines_in;
using xtest::milliseconds;
using xtest::start_limit;

const std::string probe = WINDOW_PROBE;
// Long enough for a sanitizer build on a machine busy with other tests.
constexpr milliseconds deadline_limit{30000};
// libdecor's plugin keeps fontconfig's caches to the end, which LeakSanitizer would report in
// the probe.
const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The window's environment on a stage: X is reachable too, so the window declines to go
// undecorated.
std::vector<std::string> env_on(const wltest::stage& s)
{
    return joined(s.shown_on().env(), {"DISPLAY=" + contract::dead_display(), no_leak_check});
}

// Captures until the window shows want (a present may still be on its way, the window may still
// be moved); the last capture.
std::vector<std::uint32_t> await_pixels(const wltest::stage& s,
                                        const std::vector<std::uint32_t>& want)
{
    std::vector<std::uint32_t> got;
    eventually([&] {
        got = s.capture_window(wltest::locate_frame);
        return got == want;
    });
    return got;
}

// The 640 x 480 page with each pixel an n x n block.
XTEST_PIXEL_LOOP std::vector<std::uint32_t> widened(const std::vector<std::uint32_t>& page, int n)
{
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 480 * n; ++y)
        for (int x = 0; x < 640 * n; ++x)
            px.push_back(page[static_cast<std::size_t>(y / n) * 640 + x / n]);
    return px;
}

// The n x n blocks of a picture 640 n wide that are not of one colour.
XTEST_PIXEL_LOOP std::size_t uneven_blocks(const std::vector<std::uint32_t>& px, int n)
{
    const std::size_t width = 640u * n;
    if (px.size() != width * 480u * n)
        return px.size();
    std::size_t uneven = 0;
    for (std::size_t by = 0; by < 480; ++by)
        for (std::size_t bx = 0; bx < 640; ++bx) {
            const std::uint32_t first = px[by * n * width + bx * n];
            bool even = true;
            for (std::size_t k = 0; k < static_cast<std::size_t>(n * n) && even; ++k)
                even = px[(by * n + k / n) * width + bx * n + k % n] == first;
            uneven += !even;
        }
    return uneven;
}

// The probe's presents so far, as its animate mode last printed them; 0 before the first.
unsigned long long presents(xtest::child& app)
{
    app.wait_for_output("\x01", milliseconds(150));  // reads what came meanwhile
    const std::string& out = app.out();
    const std::size_t end = out.rfind('\n');
    const std::size_t at = end == std::string::npos ? end : out.rfind("presents ", end);
    return at == std::string::npos ? 0 : std::stoull(out.substr(at + 9, end - at - 9));
}

// libdecor's title bar above the window at (x, y) on screen: rows of one colour (at least half
// of them) with the title's strokes in the middle and the close button's at the right end, each
// far from that colour. "" when it is all there; otherwise what is missing.
std::string title_bar_fault(const compositor& screen, int x, int y)
{
    if (y < 30)
        return "no room above the window for a title bar";
    const int bar_rows = 18;
    const auto bar = screen.capture(x, y - 22, 640, bar_rows);
    if (bar.size() != 640u * bar_rows)
        return "no capture of the bar";
    const auto luma = [](std::uint32_t p) {
        return static_cast<int>(((p >> 16 & 0xFF) * 3 + (p >> 8 & 0xFF) * 6 + (p & 0xFF)) / 10);
    };
    std::map<std::uint32_t, int> colours;
    for (const std::uint32_t p : bar)
        ++colours[p];
    const auto ground =
        std::max_element(colours.begin(), colours.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto strokes = [&](int left, int right) {
        int n = 0;
        for (int row = 0; row < bar_rows; ++row)
            for (int col = left; col < right; ++col)
                n += std::abs(luma(bar[static_cast<std::size_t>(row * 640 + col)]) -
                              luma(ground->first)) > 96;
        return n;
    };
    const int share = 100 * ground->second / static_cast<int>(bar.size());
    const int title = strokes(220, 420), button = strokes(600, 640);
    if (share < 50)
        return "no bar of one colour (" + std::to_string(share) + "%)";
    if (title <= 60)
        return "no title in the bar (" + std::to_string(title) + " strokes)";
    if (button <= 8)
        return "no close button at the bar's right end (" + std::to_string(button) + " strokes)";
    return "";
}

// The window on which at an output scale shows exactly what the core draws, each pixel a
// scale x scale block of the screen's: one picture, and the last one after 600 moving ones (an
// undrawn, undamaged or unwidened pixel of an earlier one would be a trail).
void shows_the_visual_page(kind which, int scale)
{
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"show"}, std::vector<std::string>{"settle", "", "600"}}) {
        SCOPED_TRACE(mode[0]);
        const wltest::stage s(which, scale);
        const contract::temp_file dump("wayland-page");
        std::vector<std::string> args = mode;
        args.resize(std::max<std::size_t>(args.size(), 2));
        args[1] = dump.path;
        xtest::child app(joined({probe}, args), env_on(s));
        ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << s.shown_on().log();
        const auto page = expected_pixels(xtest::read_file(dump.path));
        ASSERT_EQ(page.size(), 640u * 480u);
        const auto want = widened(page, scale);
        const auto got = await_pixels(s, want);
        ASSERT_FALSE(got.empty()) << "the window is not on the screen";
        EXPECT_EQ(uneven_blocks(got, scale), 0u) << "blocks not of one colour";
        EXPECT_EQ(differing(got, want), 0u) << "pixels differ from the core's";
        EXPECT_TRUE(app.running());
        EXPECT_EQ(app.err(), "");
    }
}

// At output scale 2 the window has whole device pixels: 1280 x 960 of them on the screen, each
// of the core's pixels a 2 x 2 block.
class at_scale_2 : public ::testing::TestWithParam<kind> {};

TEST_P(at_scale_2, shows_each_pixel_of_the_visual_page_as_a_2_by_2_block)
{
    shows_the_visual_page(GetParam(), 2);
}

INSTANTIATE_TEST_SUITE_P(window_wayland, at_scale_2,
                         ::testing::Values(kind::sway, kind::weston, kind::mutter),
                         [](const auto& info) { return std::string(wltest::name_of(info.param)); });

// A program that sleeps after drawing one page, its window moved to outputs of other scales:
// the window thread draws the page anew at each, though the program draws nothing more. The
// fake compositor (tools/wltest/fake_compositor.cpp) has an output at scale 1 and one at 2 and
// moves the window every second buffer; it prints each buffer unlike the one before.
TEST(window_wayland, a_sleeping_program_follows_its_window_to_another_scale)
{
    const wltest::temp_dir dir("wayland-scales");
    xtest::child fake({FAKE_COMPOSITOR, "--outputs", "1,2", "--move", "2"},
                      {"XDG_RUNTIME_DIR=" + dir.path});
    ASSERT_TRUE(fake.wait_for_output("ready\n", start_limit)) << fake.err();
    const contract::temp_file dump("wayland-page");
    xtest::child app({probe, "show", dump.path},
                     {"XDG_RUNTIME_DIR=" + dir.path, "WAYLAND_DISPLAY=wayland-0", "WAYLAND_SOCKET",
                      "DISPLAY", "LIBDECOR_PLUGIN_DIR=" + dir.path});
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
    // First the largest scale, before the window is on an output; then the one it is on.
    EXPECT_TRUE(fake.wait_for_output("shown\nbuffer 1280x960 scale 2 viewport none\n"
                                     "buffer 640x480 scale 1 viewport none\n"
                                     "buffer 1280x960 scale 2 viewport none\n",
                                     deadline_limit))
        << fake.out();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.err(), "");
}

// KWin, the one compositor here that offers fractional scaling, at 1.5: it asks for 180 120ths,
// and each of the core's pixels is one of KWin's device pixels, none split: the probe's page
// exactly, 640 x 480 of them. KWin is nested in a sway at scale 2, whose screen shows KWin's
// output pixel for pixel (KWin headless takes no screenshots: its screenshot effect needs
// OpenGL, and there is no GPU here).
TEST(window_wayland, on_kwin_at_scale_1_5_each_pixel_is_one_device_pixel)
{
    if (access("/usr/bin/kwin_wayland", X_OK) != 0)
        GTEST_SKIP() << "kwin_wayland is not installed (Debian's kwin-wayland)";
    wltest::compositor_options at_2;
    at_2.scale = 2;
    const compositor host(kind::sway, at_2);
    wltest::compositor_options nested;
    nested.wayland_host = host.runtime_dir() + "/" + host.socket_name();
    nested.kwin_scale = "1.5";
    const compositor kwin(kind::kwin, nested);
    const contract::temp_file dump("wayland-page");
    xtest::child app({probe, "show", dump.path},
                     joined(kwin.env(), {"DISPLAY=" + contract::dead_display(), no_leak_check}));
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << kwin.log();
    const auto page = expected_pixels(xtest::read_file(dump.path));
    ASSERT_EQ(page.size(), 640u * 480u);
    std::vector<std::uint32_t> got;
    eventually([&] {
        // sway repaints only what the nested KWin says it damaged, which at this scale leaves
        // parts of KWin's window as they were before the probe's picture came; shown anew from
        // another workspace, the screen is what KWin's output holds.
        host.swaymsg({"workspace", "2"});
        host.swaymsg({"workspace", "1"});
        int w = 0, h = 0, x = 0, y = 0;
        const auto screen = host.capture_screen(w, h);
        got.clear();
        if (screen.empty() || !wltest::locate_frame(screen, w, h, 640, 480, x, y))
            return false;
        for (int row = y; row < y + 480; ++row) {
            const auto* from = screen.data() + static_cast<std::size_t>(row) * w + x;
            got.insert(got.end(), from, from + 640);
        }
        return got == page;
    });
    ASSERT_FALSE(got.empty()) << "no 640 x 480 frame on the screen";
    EXPECT_EQ(differing(got, page), 0u) << "pixels differ from the core's";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.err(), "");
}

// sway's close, at random moments from start-up on: always status 0 and nothing on stderr.
TEST(window_wayland, sway_close_ends_with_status_0)
{
    compositor c(kind::sway);
    std::mt19937 random(20);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        xtest::child app({probe, "animate"}, c.env());
        ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
        std::this_thread::sleep_for(milliseconds(random() % 200));
        c.swaymsg({"[app_id=\"snowfall\"] kill"});
        const auto r = app.finish(end_limit);
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// The compositor gone while the window is being made: one line naming it, and a failed start
// (the probe's status 3) or, once the window is up, status 1.
TEST(window_wayland, compositor_killed_during_the_start_is_one_line)
{
    for (const int after_ms : {0, 2, 5, 10, 20}) {
        SCOPED_TRACE("after " + std::to_string(after_ms) + " ms");
        compositor c(kind::sway);
        xtest::child app({probe, "animate"}, c.env());
        std::this_thread::sleep_for(milliseconds(after_ms));
        c.kill();
        const auto r = app.finish(end_limit);
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(r.status == 1 || r.status == 3) << r.status;
        EXPECT_EQ(lines_in(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("gfx: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.socket_name()), std::string::npos) << r.err;
    }
}

// A socket of the test's own that takes connections and then never answers, answers garbage or
// hangs up. Ends, and cleans up, when the case does.
struct fake_compositor {
    fake_compositor(const char* sends, bool accept)
        : sends(sends), accept(accept), dir("wltest-fake"), path(dir.path + "/wayland-0")
    {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener, 4) != 0) {
            close(listener);
            throw std::runtime_error("cannot listen on " + path);
        }
        server = std::thread([this] { serve(); });
    }
    ~fake_compositor()
    {
        done = true;
        shutdown(listener, SHUT_RDWR);  // ends an accept that is still waiting
        server.join();
        close(listener);
    }
    void serve()
    {
        if (!accept)
            return;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (sends) {
            [[maybe_unused]] const ssize_t n = write(fd, sends, std::strlen(sends) + 1);
            while (!done)
                std::this_thread::sleep_for(milliseconds(10));
        }
        close(fd);
    }

    const char* sends;  // nullptr: hang up at once
    bool accept;
    wltest::temp_dir dir;
    std::string path;
    int listener = -1;
    std::atomic<bool> done{false};
    std::thread server;
};

// A compositor that takes the connection and never answers, answers garbage or hangs up: one
// line naming the display within the bound, and a failed start.
TEST(window_wayland, broken_compositor_is_one_line_and_a_failed_start)
{
    struct row {
        const char* what;
        const char* sends;
        bool accept;
        std::vector<std::string> env;
    };
    // libfaketime with a fixed time stops the clocks the window thread reads.
    const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    std::vector<row> rows = {
        {"silent, never accepting", "", false, {}},
        {"silent", "", true, {}},
        {"garbage", "\xff\xff\xff\xff\x02\x00\x01\x00garbagegarbage", true, {}},
        {"hangs up", nullptr, true, {}}};
    // Not under the sanitizers: libfaketime's clock calls would come before their runtime is up.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (access(faketime.c_str(), R_OK) == 0)
        rows.push_back({"silent, the clock frozen",
                        "",
                        true,
                        {"LD_PRELOAD=" + faketime, "FAKETIME=2026-01-01 00:00:00"}});
#endif
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const fake_compositor fake(r.sends, r.accept);
        const std::vector<std::string> env = joined(
            {"XDG_RUNTIME_DIR=" + fake.dir.path, "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"},
            r.env);
        xtest::child app({probe, "show"}, env);
        const auto res = app.finish(milliseconds(60000));
        EXPECT_TRUE(res.finished);
        EXPECT_EQ(res.status, 3);
        EXPECT_EQ(res.out.rfind("graphresult ", 0), 0u) << res.out;
        EXPECT_EQ(lines_in(res.err), 1) << res.err;
        EXPECT_EQ(res.err.rfind("gfx: ", 0), 0u) << res.err;
        EXPECT_NE(res.err.find("wayland-0"), std::string::npos) << res.err;
    }
}

// Where the compositor draws no title bars (weston, mutter), libdecor draws them. Without its
// plugin the window would have none, so with X reachable the Wayland window declines (here the
// X display is dead, so the line names both), and without X it shows the window undecorated.
TEST(window_wayland, without_decorations_declines_only_when_x_is_there)
{
    compositor c(kind::weston);
    const wltest::temp_dir empty("wltest-plugins");
    const std::string no_plugin = "LIBDECOR_PLUGIN_DIR=" + empty.path;
    const std::string x_there = "DISPLAY=" + contract::dead_display();
    {
        xtest::child app({probe, "show"}, joined(c.env(), {no_plugin, x_there}));
        const auto r = app.finish(start_limit);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(lines_in(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("wayland: no window decorations: the Wayland compositor at " +
                             c.socket_name() + " draws none and libdecor has no plugin"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("x11: "), std::string::npos) << r.err;
    }
    {
        xtest::child app({probe, "show"}, joined(c.env(), {no_plugin}));
        EXPECT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
        EXPECT_EQ(app.err(), "");
    }
    {
        // With the plugin, the window is made even with X there: libdecor decorates it.
        xtest::child app({probe, "show"}, joined(c.env(), {x_there, no_leak_check}));
        EXPECT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
        EXPECT_EQ(app.err(), "");
    }
}

// mutter headless offers no server-side decorations: the window comes up with libdecor's (X is
// reachable, so without them it would have declined), and its frame callbacks come.
TEST(window_wayland, mutter_shows_the_window_with_libdecor)
{
    compositor c(kind::mutter);
    xtest::child app({probe, "animate"},
                     joined(c.env(), {"DISPLAY=" + contract::dead_display(), no_leak_check}));
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << c.log();
    const auto before = presents(app);
    EXPECT_TRUE(eventually([&] { return presents(app) > before + 5; }))
        << "presents stay at " << presents(app) << "\n"
        << c.log();
    EXPECT_EQ(app.err(), "");
    c.kill();
    const auto r = app.finish(end_limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
}

// mutter nested in a window on sway's Xwayland, so that sway's screenshots show what mutter
// shows: libdecor's title bar over the window, with the title and the buttons drawn in it, and
// a click on its close button closes the window (the probe then exits 0, its output flushed).
TEST(window_wayland, libdecor_title_bar_on_mutter_shows_the_title_and_its_button_closes)
{
    const wltest::stage s(kind::mutter);
    const contract::temp_file dump("wayland-page");
    xtest::child app({probe, "show", dump.path}, env_on(s));
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << s.shown_on().log();
    // libdecor paints the bar on its own schedule, and mutter may still move a new window after
    // its first frames, so the window and its bar are looked for until both are there.
    int x = 0, y = 0;
    std::string fault = "the window is not on the screen";
    eventually([&] {
        int w = 0, h = 0;
        const auto screen = s.screen().capture_screen(w, h);
        fault = screen.empty() || !wltest::locate_frame(screen, w, h, 640, 480, x, y)
                    ? "the window is not on the screen"
                    : title_bar_fault(s.screen(), x, y);
        return fault.empty();
    });
    ASSERT_EQ(fault, "");
    // A click that lands while mutter still moves the window misses; the next one is aimed
    // anew.
    const bool closed = eventually(
        [&] {
            int w = 0, h = 0;
            const auto screen = s.screen().capture_screen(w, h);
            if (!screen.empty())
                wltest::locate_frame(screen, w, h, 640, 480, x, y);
            s.screen().x_click(x + 640 - 16, y - 12);
            return eventually([&] { return !app.running(); }, milliseconds(2000));
        },
        deadline_limit, milliseconds(0));
    EXPECT_TRUE(closed) << "the close button did not close the window";
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), contract::closed_output("\n")), "");
}

}  // namespace
