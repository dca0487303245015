// The real snowfall program against a private X server, seen from outside as any X client
// sees it: its output, its window and its pixels, its exit status. Built twice: for the Linux
// program, and (tests/wine) for the Windows build run by Wine, which turns the Win32 window
// into an X window; the few places where the two differ say why.
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using xtest::caption;
using xtest::end_limit;
using xtest::lines_in;
using xtest::milliseconds;
using xtest::start_limit;

// The program built here, or another copy of it (an installed one) named by SNOWFALL_BIN in
// the environment, so the same tests check what a package installs; the Windows build when a
// Wine runner is given.
const xtest::program snowfall(
    [] {
        const char* other = std::getenv("SNOWFALL_BIN");
        return std::string(other != nullptr && *other != '\0' ? other : SNOWFALL_BIN);
    }(),
    SNOWFALL_WINE_RUN);
const bool under_wine = snowfall.windows();
[[maybe_unused]] const bool desktops_apart = (xtest::one_desktop_per_server(snowfall), true);
const std::string eol = snowfall.eol();
const std::string ok_line = " graph == OK" + eol;
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;

// Starts snowfall on x and waits for its window (its own, not one a previous run left).
// launcher, if given, runs before the program and execs it (the same process).
::testing::AssertionResult start(xtest::xserver& x, std::unique_ptr<xtest::child>& app,
                                 xtest::window_id& window, std::vector<std::string> launcher = {})
{
    for (const std::string& a : snowfall.argv())
        launcher.push_back(a);
    app = std::make_unique<xtest::child>(launcher, x.env());
    window = x.find_window(caption, start_limit, app->pid());
    if (!window)
        return ::testing::AssertionFailure()
               << "no window; stdout: " << app->out() << " stderr: " << app->err();
    return ::testing::AssertionSuccess();
}

// After a close: status 0, the start-up line alone, nothing on standard error.
void expect_closed_cleanly(xtest::child& app)
{
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

struct picture_counts {
    std::size_t top = 0, bottom = 0;  // white pixels in the upper and lower half
    std::size_t other = 0;            // pixels neither black nor white
};

XTEST_PIXEL_LOOP picture_counts count(const std::vector<std::uint32_t>& px, int width)
{
    picture_counts c;
    const std::size_t half = px.size() / 2 / static_cast<std::size_t>(width) * width;
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (px[i] == white) {
            (i < half ? c.top : c.bottom) += 1;
        } else if (px[i] != black) {
            ++c.other;
        }
    }
    return c;
}

// Captures until the window shows flakes; the first present can take a while in a sanitizer
// build on a busy machine. The last capture.
std::vector<std::uint32_t> await_flakes(xtest::xserver& x, xtest::window_id w)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    std::vector<std::uint32_t> px;
    do {
        px = x.capture(w);
        const auto c = count(px, 640);
        if (c.top + c.bottom > 0)
            break;
        std::this_thread::sleep_for(milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return px;
}

// Captures until the window shows something other than before (the next present may be a while
// coming on a busy machine); the last capture.
std::vector<std::uint32_t> await_change(xtest::xserver& x, xtest::window_id w,
                                        const std::vector<std::uint32_t>& before)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    std::vector<std::uint32_t> px;
    do {
        px = x.capture(w);
        if (!px.empty() && px != before)
            break;
        std::this_thread::sleep_for(milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return px;
}

#ifdef SNOWFALL_ICO
// A bitmap image of the Windows build's icon file (SNOWFALL_ICO) as 0xAARRGGBB, row by row; empty
// if the file has no bitmap of that size.
std::vector<std::uint32_t> ico_image(int size)
{
    std::ifstream in(SNOWFALL_ICO, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto le = [&b](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
        return v;
    };
    std::vector<std::uint32_t> px;
    for (std::size_t i = 0; b.size() >= 6 && i < le(4, 2) && 6 + 16 * i + 16 <= b.size(); ++i) {
        const std::size_t entry = 6 + 16 * i, at = le(entry + 12, 4);
        if (le(entry, 1) != static_cast<std::uint32_t>(size) || le(at, 4) != 40 ||
            at + 40 + 4u * size * size > b.size())
            continue;
        for (int y = 0; y < size; ++y)  // the rows are stored bottom-up
            for (int x = 0; x < size; ++x)
                px.push_back(
                    le(at + 40 + 4 * (static_cast<std::size_t>(size - 1 - y) * size + x), 4));
    }
    return px;
}

// Wine shows a window's icons (the window class's, big and small) as its _NET_WM_ICON: each of
// them must be the build's icon of that size, pixel for pixel. "" if so; otherwise what is not.
std::string window_icon_fault(xtest::xserver& x, xtest::window_id w)
{
    const std::vector<unsigned long> v = x.cardinals(w, "_NET_WM_ICON");
    if (v.empty())
        return "no _NET_WM_ICON";
    std::string fault;
    std::vector<int> sizes;
    for (std::size_t at = 0; at + 2 <= v.size();) {
        const unsigned long width = v[at], height = v[at + 1];
        if (width != height || width > 256 || at + 2 + width * height > v.size())
            return "an image of " + std::to_string(width) + " x " + std::to_string(height);
        const int size = static_cast<int>(width);
        sizes.push_back(size);
        const std::vector<std::uint32_t> expected = ico_image(size);
        std::vector<std::uint32_t> got;
        for (std::size_t i = 0; i < width * height; ++i)
            got.push_back(static_cast<std::uint32_t>(v[at + 2 + i]));
        if (got != expected) {
            std::size_t i = 0;
            while (i < got.size() && i < expected.size() && got[i] == expected[i])
                ++i;
            char what[160];
            std::snprintf(what, sizeof what, " (pixel %zu of %zu: %08x, ours %08x)", i, got.size(),
                          i < got.size() ? got[i] : 0u, i < expected.size() ? expected[i] : 0u);
            fault += "the " + std::to_string(size) + "-pixel image is not ours" + what + "; ";
        }
        at += 2 + width * height;
    }
    if (std::find(sizes.begin(), sizes.end(), 16) == sizes.end() ||
        std::find(sizes.begin(), sizes.end(), 32) == sizes.end())
        fault +=
            "not both the 16- and the 32-pixel image (" + std::to_string(sizes.size()) + " images)";
    return fault;
}
#endif

TEST(snowfall_x, opens_its_window_animates_and_closes_with_status_0)
{
    for (const auto& c : xtest::wm_cases) {
        SCOPED_TRACE(c.name);
        xtest::xserver x(c.window_manager);
        std::unique_ptr<xtest::child> app;
        xtest::window_id w = 0;
        ASSERT_TRUE(start(x, app, w));

        EXPECT_EQ(x.wm_name(w), caption);
        const auto g = x.geometry(w);
        EXPECT_EQ(g.width, 640);
        EXPECT_EQ(g.height, 480);
        if (under_wine) {
            EXPECT_EQ(xtest::wine_placement_fault(g, c.window_manager), "");
#ifdef SNOWFALL_ICO
            EXPECT_EQ(window_icon_fault(x, w), "");
#endif
        } else {
            EXPECT_EQ(g.frame_x, 0);
            EXPECT_EQ(g.frame_y, 0);
        }
        const auto h = x.normal_hints(w);
        EXPECT_TRUE(h.has_min && h.has_max && h.min_width == 640 && h.max_width == 640 &&
                    h.min_height == 480 && h.max_height == 480);
        if (c.window_manager) {
            EXPECT_GT(g.y, g.frame_y) << "no frame around the window";
            const auto actions = x.allowed_actions(w);
            EXPECT_NE(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_CLOSE"),
                      actions.end());
            EXPECT_EQ(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_RESIZE"),
                      actions.end());
        }

        // White flakes on black, moving.
        const auto first = await_flakes(x, w);
        const auto second = await_change(x, w, first);
        ASSERT_EQ(first.size(), 640u * 480u) << x.capture_error();
        const auto counts = count(first, 640);
        EXPECT_GT(counts.top + counts.bottom, 0u);
        EXPECT_EQ(counts.other, 0u);
        EXPECT_NE(first, second);

        // With a window manager, through its own close request: it sends WM_DELETE_WINDOW.
        if (c.window_manager) {
            x.request_close(w);
        } else {
            x.send_delete_window(w);
        }
        expect_closed_cleanly(*app);
    }
}

// A present shows one whole page, so no capture may catch a cleared or partly drawn page:
// every capture has flakes in both halves, close to what a whole page usually holds.
TEST(snowfall_x, rapid_captures_never_show_a_blank_or_half_drawn_page)
{
    xtest::xserver x;
    std::unique_ptr<xtest::child> app;
    xtest::window_id w = 0;
    ASSERT_TRUE(start(x, app, w));
    // The first frame is drawn on the page on screen; flipping starts with the second, and a
    // changed picture is one of the flips' (or the whole first frame, repainted).
    await_change(x, w, await_flakes(x, w));

    std::vector<picture_counts> seen;
    for (int i = 0; i < 100; ++i) {
        const auto px = x.capture(w);
        ASSERT_EQ(px.size(), 640u * 480u) << x.capture_error();
        seen.push_back(count(px, 640));
    }
    double top = 0, bottom = 0;
    for (const auto& c : seen) {
        top += static_cast<double>(c.top) / seen.size();
        bottom += static_cast<double>(c.bottom) / seen.size();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("capture " + std::to_string(i));
        EXPECT_EQ(seen[i].other, 0u);
        EXPECT_GT(static_cast<double>(seen[i].top), top / 2) << "mean " << top;
        EXPECT_GT(static_cast<double>(seen[i].bottom), bottom / 2) << "mean " << bottom;
    }
    x.send_delete_window(w);
    expect_closed_cleanly(*app);
}

// Close messages at random moments, from just after the window appears to a couple of seconds
// in: every run ends with status 0, the one start-up line and nothing on standard error.
TEST(snowfall_x, close_storm_always_ends_with_status_0)
{
    xtest::xserver x;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Spread evenly over the orders of magnitude between 2 ms and 2 s.
    std::uniform_real_distribution<double> log_ms(std::log(2.0), std::log(2000.0));
    for (int run = 0; run < 30; ++run) {
        const auto wait = milliseconds(static_cast<int>(std::exp(log_ms(rng))));
        SCOPED_TRACE("run " + std::to_string(run) + ", close after " +
                     std::to_string(wait.count()) + " ms");
        std::unique_ptr<xtest::child> app;
        xtest::window_id w = 0;
        ASSERT_TRUE(start(x, app, w));
        std::this_thread::sleep_for(wait);
        x.send_delete_window(w);
        expect_closed_cleanly(*app);
    }
}

TEST(snowfall_x, losing_the_x_server_ends_it_with_one_line_and_nonzero_status)
{
    for (int wait_ms : {0, 500}) {
        SCOPED_TRACE("server killed after " + std::to_string(wait_ms) + " ms");
        xtest::xserver x;
        std::unique_ptr<xtest::child> app;
        xtest::window_id w = 0;
        ASSERT_TRUE(start(x, app, w));
        std::this_thread::sleep_for(milliseconds(wait_ms));
        x.kill();
        const auto res = app->finish(end_limit);
        ASSERT_TRUE(res.finished);
        EXPECT_TRUE(res.exited) << "signal " << res.signal;
        EXPECT_NE(res.status, 0);
        // The server may go before the program has printed its start-up line, never mid-line.
        EXPECT_TRUE(res.out == ok_line || res.out.empty()) << res.out;
        if (under_wine) {
            // Windows has no such event: Wine's own X connections report it, one line each.
            EXPECT_GE(lines_in(res.err), 1) << res.err;
        } else {
            EXPECT_EQ(lines_in(res.err), 1) << res.err;
        }
    }
}

const std::string error_line = "graph error, exit" + eol;

// Whether the window comes to show white flakes on black, and nothing else.
bool shows_flakes(xtest::xserver& x, xtest::window_id w)
{
    const auto c = count(await_flakes(x, w), 640);
    return c.top + c.bottom > 0 && c.other == 0;
}

// The picture shows flakes and moves; then a close ends the program cleanly.
void expect_animates_then_closes(xtest::xserver& x, xtest::window_id w, xtest::child& app)
{
    ASSERT_TRUE(shows_flakes(x, w)) << x.capture_error();
    const auto first = x.capture(w);
    EXPECT_NE(first, await_change(x, w, first));
    x.send_delete_window(w);
    expect_closed_cleanly(app);
}

// The program ended by itself through exit with status, having written out and one line on
// stderr that starts with says.
void expect_one_line_failure(xtest::child& app, int status, const std::string& out,
                             const std::string& says)
{
    const auto res = app.finish(end_limit);
    ASSERT_TRUE(res.finished);
    EXPECT_TRUE(res.exited) << "signal " << res.signal;
    EXPECT_EQ(res.status, status);
    EXPECT_EQ(res.out, out);
    EXPECT_EQ(lines_in(res.err), 1) << res.err;
    EXPECT_EQ(res.err.rfind(says, 0), 0u) << res.err;
}

// snowfall started by sh, which runs script with "$0" "$@" as the command that runs snowfall:
// redirections, limits.
std::unique_ptr<xtest::child> start_through_shell(xtest::xserver& x, const std::string& script)
{
    std::vector<std::string> argv{"sh", "-c", script};
    for (const auto& a : snowfall.argv())
        argv.push_back(a);
    return std::make_unique<xtest::child>(argv, x.env());
}

// A closed descriptor would become the X connection: the start-up line went into the X
// protocol and the close was never seen. Now the program runs as usual.
TEST(snowfall_x, runs_as_usual_with_standard_descriptors_closed)
{
    struct row {
        const char* redirect;
        std::string out;
    };
    const row rows[] = {{"<&-", ok_line}, {">&-", ""}, {"2>&-", ok_line}, {"<&- >&- 2>&-", ""}};
    xtest::xserver x;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.redirect);
        // Wine's loader opens files of its own before the program starts, and a closed standard
        // output becomes one of them: what the program writes there fails. Not the program's doing.
        if (under_wine && r.out.empty())
            continue;
        auto app = start_through_shell(x, std::string("exec \"$0\" \"$@\" ") + r.redirect);
        const auto w = x.find_window(caption, start_limit, app->pid());
        ASSERT_TRUE(w) << "stderr: " << app->err();
        EXPECT_TRUE(shows_flakes(x, w)) << x.capture_error();
        x.send_delete_window(w);
        const auto res = app->finish(end_limit);
        ASSERT_TRUE(res.finished);
        EXPECT_TRUE(res.exited) << "signal " << res.signal;
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.out, r.out);
        EXPECT_EQ(res.err, "");
    }
}

// The start-up line is all the program writes: losing it is not a success.
TEST(snowfall_x, a_lost_start_up_line_is_reported_when_the_window_closes)
{
    xtest::xserver x;
    for (int wait_ms : {0, 300}) {
        SCOPED_TRACE("close after " + std::to_string(wait_ms) + " ms");
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        xtest::child app(snowfall.argv(), x.env(), full);
        close(full);
        const auto w = x.find_window(caption, start_limit, app.pid());
        ASSERT_TRUE(w) << "stderr: " << app.err();
        std::this_thread::sleep_for(milliseconds(wait_ms));
        x.send_delete_window(w);
        expect_one_line_failure(
            app, 1, "", "snowfall: write error on standard output: No space left on device" + eol);
    }
}

// Standard output keeps its usual meaning: a reader that has gone ends the program by SIGPIPE.
TEST(snowfall_x, standard_output_to_a_closed_pipe_ends_it_by_sigpipe)
{
    if (under_wine)
        GTEST_SKIP() << "Windows has no SIGPIPE: the write fails, the program runs on";
    std::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever started this test
    xtest::xserver x;
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    xtest::child app(snowfall.argv(), x.env(), p[1]);
    close(p[1]);
    const auto res = app.finish(end_limit);
    ASSERT_TRUE(res.finished);
    EXPECT_EQ(res.signal, SIGPIPE);
    EXPECT_EQ(res.err, "");
}

// Depth 24 is drawn straight into an X image shared with the server, or sent in requests when
// the server has no MIT-SHM; SDL's window surface takes 15 and 16; depth 30 (10-bit displays)
// is converted into the X image.
TEST(snowfall_x, animates_at_every_true_colour_depth)
{
    struct server_case {
        int depth;
        bool shared_memory;
    };
    for (const server_case c : {server_case{15, true}, server_case{16, true}, server_case{24, true},
                                server_case{30, true}, server_case{24, false}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) +
                     (c.shared_memory ? "" : ", no shared memory"));
        // Windows has no 30-bit desktop, and Wine 8 shows no flakes on a 30-bit X screen. Without
        // MIT-SHM only our own X image changes (and Wine's Xlib says it is missing on stderr).
        if (under_wine && (c.depth == 30 || !c.shared_memory))
            continue;
        xtest::xserver x(false, c.depth, -1,
                         c.shared_memory ? std::vector<std::string>{}
                                         : std::vector<std::string>{"-extension", "MIT-SHM"});
        std::unique_ptr<xtest::child> app;
        xtest::window_id w = 0;
        ASSERT_TRUE(start(x, app, w));
        expect_animates_then_closes(x, w, *app);
    }
}

// In an IPC namespace of its own (a container's, say) the program's shared memory is not the X
// server's: the server refuses to attach the image, the window sends its pictures in requests
// instead, and nothing else changes.
TEST(snowfall_x, animates_when_the_server_cannot_attach_its_shared_memory)
{
    if (under_wine)
        GTEST_SKIP() << "only our own X image shares memory with the server";
    if (std::system("unshare --ipc true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "unshare --ipc is not allowed here (it needs CAP_SYS_ADMIN)";
    xtest::xserver x(false);
    std::unique_ptr<xtest::child> app;
    xtest::window_id w = 0;
    ASSERT_TRUE(start(x, app, w, {"unshare", "--ipc"}));
    expect_animates_then_closes(x, w, *app);
}

// A window that could show nothing is a failed start, never a black success.
TEST(snowfall_x, an_8_bit_display_makes_the_start_fail)
{
    if (under_wine)
        GTEST_SKIP() << "Wine maps a Windows program's colours onto an 8-bit screen";
    for (int visual_class = 0; visual_class <= 5; ++visual_class) {
        SCOPED_TRACE("default visual class " + std::to_string(visual_class));
        xtest::xserver x(false, 8, visual_class);
        xtest::child app(snowfall.argv(), x.env());
        expect_one_line_failure(app, 1, error_line, "gfx: cannot show the window: ");
    }
}

// Under an address-space limit (ulimit -v) every start either works or fails honestly: the
// error line, status 1, one line on stderr. Never a crash, an abort or a window showing nothing.
TEST(snowfall_x, an_address_space_limit_gives_a_working_window_or_an_honest_failure)
{
    if (under_wine)
        GTEST_SKIP() << "Wine itself needs far more address space than these limits";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space: no ulimit -v can apply";
#endif
    xtest::xserver x;
    int worked = 0, failed = 0;
    // From just above what the loader itself needs to well above what a window needs (measured:
    // about 42 MiB for this build).
    for (int kib = 26000; kib <= 52000; kib += 1000) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kib));
        auto app =
            start_through_shell(x, "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"");
        if (app->wait_for_output(ok_line, start_limit)) {
            const auto w = x.find_window(caption, start_limit, app->pid());
            ASSERT_TRUE(w) << "stderr: " << app->err();
            EXPECT_TRUE(shows_flakes(x, w)) << x.capture_error();
            x.send_delete_window(w);
            expect_closed_cleanly(*app);
            ++worked;
            continue;
        }
        expect_one_line_failure(*app, 1, error_line, "gfx: ");
        ++failed;
    }
    // The range crosses from failing to working, or it proves little.
    EXPECT_GT(worked, 0);
    EXPECT_GT(failed, 0);
}

// The server goes away at any moment of the start, from before we connect to after the
// window is up: one line of ours on stderr and a non-zero status, never Xlib's own lines.
TEST(snowfall_x, losing_the_x_server_during_start_up_says_one_line)
{
    for (int wait_ms = 0; wait_ms <= 120; wait_ms += 6) {
        SCOPED_TRACE("server killed " + std::to_string(wait_ms) + " ms after the start");
        xtest::xserver x;
        xtest::child app(snowfall.argv(), x.env());
        std::this_thread::sleep_for(milliseconds(wait_ms));
        x.kill();
        const auto res = app.finish(end_limit);
        ASSERT_TRUE(res.finished);
        EXPECT_TRUE(res.exited) << "signal " << res.signal;
        EXPECT_NE(res.status, 0);
        EXPECT_TRUE(res.out.empty() || res.out == ok_line || res.out == error_line) << res.out;
        if (under_wine &&
            (res.err.rfind("XIO: ", 0) == 0 || res.err.rfind("X connection to ", 0) == 0)) {
            // Wine's own X connection was up already (how soon depends on the machine's load),
            // and Wine reports the loss itself, as when the window is up.
            EXPECT_GE(lines_in(res.err), 1) << res.err;
            continue;
        }
        EXPECT_EQ(lines_in(res.err), 1) << res.err;
        EXPECT_EQ(res.err.rfind("gfx: ", 0), 0u) << res.err;
        // No carriage return but a Windows line end's.
        EXPECT_EQ(res.err.find('\r'), under_wine ? res.err.size() - 2 : std::string::npos)
            << res.err;
    }
}

// Another client destroys the window (xdotool windowclose does): one line that says so, with
// the request that then failed by its name (the shared put, or the plain one without MIT-SHM)
// when one did, and status 1, through the layer's exit path.
TEST(snowfall_x, a_window_destroyed_by_another_client_ends_it_with_one_line)
{
    if (under_wine)
        GTEST_SKIP() << "no such thing happens to a Windows window: Wine carries on";
    const std::vector<std::string> shm_cases[] = {{}, {"-extension", "MIT-SHM"}};
    for (const auto& c : xtest::wm_cases) {
        for (const auto& args : shm_cases) {
            SCOPED_TRACE(std::string(c.name) + (args.empty() ? "" : ", no MIT-SHM"));
            xtest::xserver x(c.window_manager, 24, -1, args);
            std::unique_ptr<xtest::child> app;
            xtest::window_id w = 0;
            ASSERT_TRUE(start(x, app, w));
            ASSERT_TRUE(app->wait_for_output(ok_line, start_limit));
            x.destroy_window(w);
            const std::string says = "gfx: the window was destroyed by another program";
            expect_one_line_failure(*app, 1, ok_line, says);
            const std::string rest = app->err().substr(std::min(says.size(), app->err().size()));
            EXPECT_TRUE(rest == "\n" ||
                        (rest.rfind(" (Bad", 0) == 0 && rest.find(" on X_") != std::string::npos))
                << app->err();
        }
    }
}

TEST(snowfall_x, no_display_prints_the_error_line_and_exits_1)
{
    xtest::child app(snowfall.argv(), {"DISPLAY", "WAYLAND_DISPLAY"});
    const auto res = app.finish(end_limit);
    EXPECT_TRUE(xtest::desktop_gone(snowfall));
    ASSERT_TRUE(res.finished);
    EXPECT_TRUE(res.exited);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "graph error, exit" + eol);
}

}  // namespace
