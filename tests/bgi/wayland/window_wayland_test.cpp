// The Wayland backend against real compositors, headless: sway (its tree, grim's pixels, its
// close), weston (its screenshooter's pixels, no server-side decorations: libdecor) and mutter
// (no server-side decorations either). The driver does what the window thread does; each test
// has a compositor of its own.
#include "tools/wltest/compositor.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using wltest::compositor;
using wltest::kind;
using xtest::milliseconds;

const std::string driver = WAYLAND_DRIVER;
constexpr milliseconds start_limit{30000};
constexpr milliseconds end_limit{10000};

// The core's picture, as 0x00RRGGBB like the compositors' screenshots.
std::vector<std::uint32_t> read_pixels(const std::string& path)
{
    const auto bytes = xtest::read_file(path);
    std::vector<std::uint32_t> px(bytes.size() / 4);
    std::memcpy(px.data(), bytes.data(), px.size() * 4);
    for (auto& p : px)
        p &= 0xFFFFFF;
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

int lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Where the pictures' white outline is on c's screen.
bool frame_on_screen(const compositor& c, int& x, int& y)
{
    for (int i = 0; i < 100; ++i) {
        int w = 0, h = 0;
        const auto screen = c.capture_screen(w, h);
        if (!screen.empty() && wltest::locate_frame(screen, w, h, 640, 480, x, y))
            return true;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
}

// Where the window's 640 x 480 content is on the screen: sway says, elsewhere it is found by the
// pictures' white outline.
bool place_of_window(const compositor& c, kind which, int& x, int& y)
{
    if (which == kind::sway) {
        const wltest::view v = c.find_view("snowfall", start_limit);
        x = v.x;
        y = v.y;
        return v.found;
    }
    return frame_on_screen(c, x, y);
}

// Captures until the window shows want (a present may still be on its way); the last capture.
std::vector<std::uint32_t> await_pixels(const compositor& c, int x, int y,
                                        const std::vector<std::uint32_t>& want)
{
    std::vector<std::uint32_t> got;
    for (int i = 0; i < 100; ++i) {
        got = c.capture(x, y, 640, 480);
        if (got == want)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return got;
}

// The driver's presents so far (it prints them on SIGUSR1).
unsigned long long presents(xtest::child& app)
{
    const auto count = [&] {
        std::size_t n = 0;
        for (std::size_t at = app.out().find("presents "); at != std::string::npos;
             at = app.out().find("presents ", at + 1))
            ++n;
        return n;
    };
    const std::size_t before = count();
    ::kill(app.pid(), SIGUSR1);
    for (int i = 0; i < 100 && count() == before; ++i)
        app.wait_for_output("\x01", milliseconds(20));
    const std::size_t last = app.out().rfind("presents ");
    return last == std::string::npos ? 0 : std::stoull(app.out().substr(last + 9));
}

// CPU time the process has used so far (user and system), in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stol(f);
        if (i == 15)
            stime = std::stol(f);
    }
    return utime + stime;
}

struct shown_case {
    kind which;
    const char* name;
    std::vector<std::string> mode;  // the driver's arguments before the dump file
};

// CTest lists a case with what GoogleTest prints of it: the driver's arguments, not its bytes.
void PrintTo(const shown_case& c, std::ostream* os)
{
    *os << "driver";
    for (const std::string& a : c.mode)
        *os << ' ' << a;
}

class shows : public ::testing::TestWithParam<shown_case> {};

// The window shows exactly what the core draws: one picture, and the last of 600 moving ones
// (any undrawn or undamaged pixel of an earlier one would be a trail).
TEST_P(shows, exactly_the_pixels_the_core_draws)
{
    const shown_case& tc = GetParam();
    compositor c(tc.which);
    const std::string dump = xtest::temp_path("wayland-page");
    std::vector<std::string> argv = {driver};
    argv.insert(argv.end(), tc.mode.begin(), tc.mode.end());
    argv.push_back(dump);
    xtest::child app(argv, c.env());
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << c.log();
    const auto want = read_pixels(dump);
    std::remove(dump.c_str());
    ASSERT_EQ(want.size(), 640u * 480u);
    int x = 0, y = 0;
    ASSERT_TRUE(place_of_window(c, tc.which, x, y)) << "the window is not on the screen";
    const auto got = await_pixels(c, x, y, want);
    EXPECT_EQ(differing(got, want), 0u) << "pixels differ from the core's";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    window_wayland, shows,
    ::testing::Values(shown_case{kind::sway, "sway_picture", {"show"}},
                      shown_case{kind::sway, "sway_after_600_frames", {"animate", "600"}},
                      shown_case{kind::weston, "weston_picture", {"show"}},
                      shown_case{kind::weston, "weston_after_600_frames", {"animate", "600"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(window_wayland, sway_sees_the_title_app_id_and_size)
{
    compositor c(kind::sway);
    xtest::child app({driver, "run"}, c.env());
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << c.log();
    const wltest::view v = c.find_view("snowfall", start_limit);
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.title, "Windows BGI");
    EXPECT_EQ(v.app_id, "snowfall");
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 480);
    // Animation alive: the picture changes.
    const auto first = c.capture(v.x, v.y, 640, 480);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_NE(first, c.capture(v.x, v.y, 640, 480));
}

// sway's close, at random moments from start-up on: always status 0 and nothing on stderr.
TEST(window_wayland, sway_close_ends_with_status_0)
{
    compositor c(kind::sway);
    std::mt19937 random(20);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        xtest::child app({driver, "run"}, c.env());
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

// The compositor gone while the window is up, and while it is being made: one line, status 1.
TEST(window_wayland, compositor_killed_is_one_line_and_status_1)
{
    for (const int after_ms : {-1, 0, 2, 5, 10, 20}) {
        SCOPED_TRACE(after_ms < 0 ? "once the window is up"
                                  : "after " + std::to_string(after_ms) + " ms");
        compositor c(kind::sway);
        xtest::child app({driver, "run"}, c.env());
        if (after_ms < 0)
            ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
        else
            std::this_thread::sleep_for(milliseconds(after_ms));
        c.kill();
        const auto r = app.finish(end_limit);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.compare(0, 5, "gfx: "), 0) << r.err;
        EXPECT_NE(r.err.find(c.socket_name()), std::string::npos) << r.err;
    }
}

// On another workspace the window gets no frame callbacks: it must not present or spin, and it
// catches up when shown again.
TEST(window_wayland, sway_hidden_window_waits_and_catches_up)
{
    compositor c(kind::sway);
    xtest::child app({driver, "run"}, c.env());
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
    ASSERT_TRUE(c.find_view("snowfall", start_limit).found);
    c.swaymsg({"[app_id=\"snowfall\"] move to workspace 2"});
    std::this_thread::sleep_for(milliseconds(300));
    const auto hidden_presents = presents(app);
    const long hidden_ticks = cpu_ticks(app.pid());
    std::this_thread::sleep_for(milliseconds(2000));
    EXPECT_LE(presents(app), hidden_presents + 1);
    // Two seconds of a spinning thread would be about 200 ticks; waking for each change of
    // the drawing program costs a few.
    EXPECT_LT(cpu_ticks(app.pid()) - hidden_ticks, 40);
    c.swaymsg({"workspace 2"});
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_GT(presents(app), hidden_presents + 5);
    EXPECT_TRUE(app.running());
}

// A socket that takes connections and then never answers, answers with garbage, or hangs up:
// one line naming the display within the bound, status 1.
TEST(window_wayland, broken_compositor_is_one_line_and_status_1)
{
    struct row {
        const char* what;
        const char* sends;  // nullptr: hang up at once
        bool accept;
        std::vector<std::string> env;
    };
    // libfaketime with a fixed time stops the clocks the driver reads.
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
        char dir[] = "/tmp/wltest-fake-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        const std::string path = std::string(dir) + "/wayland-0";
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        std::atomic<bool> done{false};
        std::thread server([&] {
            if (!r.accept)
                return;
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (r.sends) {
                [[maybe_unused]] const ssize_t n = write(fd, r.sends, std::strlen(r.sends) + 1);
                while (!done)
                    std::this_thread::sleep_for(milliseconds(10));
            }
            close(fd);
        });
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + std::string(dir), "WAYLAND_DISPLAY",
                                        "WAYLAND_SOCKET", "DISPLAY"};
        env.insert(env.end(), r.env.begin(), r.env.end());
        xtest::child app({driver, "run"}, env);
        const auto res = app.finish(milliseconds(40000));
        done = true;
        server.join();
        close(listener);
        unlink(path.c_str());
        rmdir(dir);
        EXPECT_TRUE(res.finished);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(lines(res.err), 1) << res.err;
        EXPECT_NE(res.err.find("gfx: "), std::string::npos) << res.err;
        EXPECT_NE(res.err.find("wayland-0"), std::string::npos) << res.err;
    }
}

// Where the compositor draws no title bars (weston, mutter), libdecor draws them; without its
// plugin the window would have none, so with X reachable the backend declines, and without X it
// shows the window undecorated.
TEST(window_wayland, without_decorations_declines_only_when_x_is_there)
{
    compositor c(kind::weston);
    char empty[] = "/tmp/wltest-plugins-XXXXXX";
    ASSERT_TRUE(mkdtemp(empty));
    auto env = c.env();
    env.push_back("LIBDECOR_PLUGIN_DIR=" + std::string(empty));
    {
        xtest::child app({driver, "--fallback", "run"}, env);
        const auto r = app.finish(start_limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("gfx: no window decorations"), std::string::npos) << r.err;
    }
    {
        xtest::child app({driver, "run"}, env);
        EXPECT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
        EXPECT_EQ(app.err(), "");
    }
    {
        // With the plugin, the window is made even with X there: libdecor decorates it.
        xtest::child app({driver, "--fallback", "run"}, c.env());
        EXPECT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err();
        EXPECT_EQ(app.err(), "");
    }
    rmdir(empty);
}

// mutter offers no server-side decorations: the window comes up with libdecor's (the driver
// says X is reachable, so without them it would have declined).
TEST(window_wayland, mutter_shows_the_window_with_libdecor)
{
    compositor c(kind::mutter);
    xtest::child app({driver, "--fallback", "run"}, c.env());
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << c.log();
    // Frame callbacks come, so the window is shown.
    const auto before = presents(app);
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_GT(presents(app), before + 5) << c.log();
    EXPECT_EQ(app.err(), "");
    c.kill();
    const auto r = app.finish(end_limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1) << r.err;
}

// mutter nested in a window on sway's Xwayland, so that sway's screenshots show what mutter shows:
// libdecor's title bar over the window, with the title and the buttons drawn in it, and a click
// on its close button closes the window (the driver then exits 0).
TEST(window_wayland, libdecor_title_bar_on_mutter_shows_the_title_and_its_button_closes)
{
    wltest::compositor_options with_x;
    with_x.xwayland = true;
    compositor host(kind::sway, with_x);
    wltest::compositor_options nested;
    nested.nested_on = host.x_display();
    compositor c(kind::mutter, nested);
    const std::string dump = xtest::temp_path("wayland-page");
    xtest::child app({driver, "--fallback", "show", dump}, c.env());
    ASSERT_TRUE(app.wait_for_output("ready\n", start_limit)) << app.err() << c.log();
    std::remove(dump.c_str());
    // The bar: rows of one colour (at least half of them) with the title's strokes in the middle
    // and the close button's at the right end, each far from that colour. mutter may still move
    // a new window after its first frames, so the window is looked for again until a click on
    // its button lands.
    const int bar_rows = 18;
    const auto luma = [](std::uint32_t p) {
        return static_cast<int>(((p >> 16 & 0xFF) * 3 + (p >> 8 & 0xFF) * 6 + (p & 0xFF)) / 10);
    };
    int ground_share = 0, title = 0, button = 0;
    bool closed = false;
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
        int x = 0, y = 0;
        ASSERT_TRUE(frame_on_screen(host, x, y)) << "the window is not on the screen";
        ASSERT_GE(y, 30) << "no room above the window for a title bar";
        const auto bar = host.capture(x, y - 22, 640, bar_rows);
        ASSERT_EQ(bar.size(), 640u * bar_rows);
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
        ground_share = 100 * ground->second / static_cast<int>(bar.size());
        title = strokes(220, 420);
        button = strokes(600, 640);
        host.x_click(x + 640 - 16, y - 12);
        for (int i = 0; i < 40 && !closed; ++i) {
            closed = !app.running();
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    EXPECT_GE(ground_share, 50);
    EXPECT_GT(title, 60) << "no title in the bar";
    EXPECT_GT(button, 8) << "no close button at the bar's right end";
    const auto r = app.finish(end_limit);
    EXPECT_TRUE(closed) << "the close button did not close the window";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
