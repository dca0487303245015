// The window contract: what every window keeps, whatever shows it, written once and run over
// each stage of this build (contract::stages()) through the window probe
// (tests/bgi/window_probe.cpp) and the real window thread. A case a stage cannot run is skipped,
// naming the capability the stage lacks and why. What belongs to one window system alone stays
// beside its stage: tests/bgi/window_x_test.cpp (X servers' depths and MIT-SHM),
// tests/bgi/wayland/window_wayland_test.cpp (scales, libdecor, broken compositors).
//
// Adding a stage: write an adapter, a contract::stage (tests/bgi/window_stage.h) that starts its
// server for one case in its constructor and ends it in its destructor, gives the probe's
// environment, finds the probe's window, and does what its capabilities promise (capture,
// caption and size, cover, input, close, hide and show, the server killed); then a
// contract::stage_kind naming the probe to run (a program path, with a Wine runner or not), the
// lines' end, the capabilities it lacks with the reason for each, its ways of hiding the window,
// how a lost server ends and where no server can be reached. Give the build a stages() listing
// its kinds, and build this file with them under a name of the build's own (WINDOW_TESTS). The
// X adapter (tests/bgi/x_stage.h) serves any program that opens an X window: a stage on Xvfb
// with openbox, a probe built elsewhere and extra environment for it in the case's own folder
// is one stage_kind made by contract::x_stage_kind.
#include "tests/bgi/thread_view.h"
#include "tests/bgi/window_contract.h"
#include "tests/bgi/window_stage.h"
#include "tools/xtest/checks.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using contract::capability;
using contract::differing;
using contract::expected_pixels;
using contract::running_probe;
using contract::stage_kind;
using xtest::caption;
using xtest::end_limit;
using xtest::lines_in;
using xtest::milliseconds;
using xtest::start_limit;

class window_contract : public ::testing::TestWithParam<stage_kind> {};

#define NEEDS(what)                                                                                \
    do {                                                                                           \
        if (const std::string* why = GetParam().why_not(what))                                     \
            GTEST_SKIP() << GetParam().name << " lacks " << contract::name_of(what) << ": "        \
                         << *why;                                                                  \
    } while (false)

// The probe's page as the window must show it: 640 x 480 of the palette's colours.
std::vector<std::uint32_t> page_of(const running_probe& p)
{
    return expected_pixels(xtest::read_file(p.page.path));
}

// The ready line, flushed and alone, then the probe's visual page on the screen, pixel for
// pixel: the page drawn at once, and the one left visible after an animation (an undrawn or
// undamaged pixel of an earlier frame would be a trail; a present may send a picture drawn a
// refresh earlier, but once the program stops flipping the page it left visible still comes to
// the screen).
TEST_P(window_contract, says_ready_and_shows_the_visual_page)
{
    NEEDS(capability::capture);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", "<page>"}, GetParam().settle_args}) {
        SCOPED_TRACE(args[0]);
        running_probe p(GetParam(), args);
        ASSERT_TRUE(p.started());
        const auto want = page_of(p);
        ASSERT_EQ(want.size(), 640u * 480u);
        EXPECT_EQ(differing(contract::await_pixels(*p.on, want), want), 0u) << p.why();
        EXPECT_EQ(p.app.out(), "ready" + GetParam().eol);
        EXPECT_TRUE(p.app.running());
        EXPECT_EQ(p.app.err(), "");
    }
}

// Nothing changes on the pages meanwhile: only the repaint after exposure can restore them.
TEST_P(window_contract, repaints_when_uncovered)
{
    NEEDS(capability::capture);
    NEEDS(capability::cover);
    running_probe p(GetParam(), {"show", "<page>"});
    ASSERT_TRUE(p.started());
    const auto want = page_of(p);
    ASSERT_EQ(want.size(), 640u * 480u);
    ASSERT_EQ(differing(contract::await_pixels(*p.on, want), want), 0u) << p.why();
    p.on->cover();
    std::this_thread::sleep_for(milliseconds(100));
    p.on->uncover();
    EXPECT_EQ(differing(contract::await_pixels(*p.on, want), want), 0u) << p.why();
}

// A program that animates: the picture changes.
TEST_P(window_contract, animates)
{
    NEEDS(capability::capture);
    running_probe p(GetParam(), {"animate"});
    ASSERT_TRUE(p.started());
    std::vector<std::uint32_t> first;
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (first.empty() && std::chrono::steady_clock::now() < deadline) {
        first = p.on->capture();
        std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_EQ(first.size(), 640u * 480u) << p.why();
    bool changed = false;
    while (!changed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
        const auto now = p.on->capture();
        changed = !now.empty() && now != first;
    }
    EXPECT_TRUE(changed) << "the picture does not change; " << p.why();
}

TEST_P(window_contract, has_its_caption_and_size)
{
    NEEDS(capability::caption);
    running_probe p(GetParam(), {"show", "<page>"});
    ASSERT_TRUE(p.started());
    const contract::window_facts f = p.on->facts();
    EXPECT_EQ(f.caption, caption);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    if (!f.app_id.empty()) {
        EXPECT_EQ(f.app_id, "snowfall");
    }
}

TEST_P(window_contract, sits_at_the_top_left_and_cannot_be_resized)
{
    NEEDS(capability::placement);
    running_probe p(GetParam(), {"show", "<page>"});
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.on->placement_fault(), "");
}

// A close while the program sleeps in delay and while it draws and flips: status 0 and its
// output flushed. Keys and clicks before it change nothing, not even Escape.
TEST_P(window_contract, close_ends_with_status_0_and_flushed_output)
{
    NEEDS(capability::close);
    for (const contract::probe_mode& m : contract::running_modes) {
        SCOPED_TRACE(m.what);
        running_probe p(GetParam(), {m.mode, "<page>"});
        ASSERT_TRUE(p.started());
        if (!GetParam().why_not(capability::input)) {
            p.on->send_input();
            std::this_thread::sleep_for(milliseconds(200));
            ASSERT_TRUE(p.app.running()) << "stderr: " << p.app.err();
        }
        p.on->close();
        EXPECT_EQ(
            xtest::unclean_exit(p.app.finish(end_limit), contract::closed_output(GetParam().eol)),
            "");
    }
}

// The window is up before initgraph returns. A close that comes before the program has checked
// graphresult and said how its start went waits for it, so that line is never lost; a program
// that never makes another graphics call, sleeping or computing, can still be closed.
TEST_P(window_contract, close_during_start_up_or_without_further_calls_keeps_the_output)
{
    NEEDS(capability::close);
    struct row {
        std::vector<std::string> args;
        int wait_ms;  // before the close, for the program to be past graphresult
    };
    const row rows[] = {{{"late", "400"}, 0}, {{"idle"}, 100}, {{"spin"}, 100}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[0]);
        running_probe p(GetParam(), r.args);
        ASSERT_TRUE(p.on->find_window(p.app.pid(), start_limit))
            << "stderr: " << p.app.err() << p.on->log();
        std::this_thread::sleep_for(milliseconds(r.wait_ms));
        p.on->close();
        EXPECT_EQ(xtest::unclean_exit(p.app.finish(end_limit), "started"), "");
    }
}

// Nobody sees frames drawn while the window cannot be seen: the program then waits in delay,
// the window thread presents nothing, and both go on once it is seen again. A close
// while it is hidden still ends it with status 0 and its output intact.
TEST_P(window_contract, a_window_that_cannot_be_seen_costs_nothing)
{
    NEEDS(capability::hide);
    NEEDS(capability::threads);
    NEEDS(capability::close);
    const stage_kind& kind = GetParam();
    ASSERT_FALSE(kind.hide_ways.empty()) << "a stage that can hide a window names its ways";
    for (const std::string& way : kind.hide_ways) {
        SCOPED_TRACE(way);
        running_probe p(kind, {"run"});
        ASSERT_TRUE(p.started());
        const pid_t pid = p.app.pid();
        const contract::thread_view main = contract::main_thread(pid);
        const contract::thread_view window = contract::thread_named(pid, "gfx-window");
        ASSERT_FALSE(main.dir.empty() || window.dir.empty());
        ASSERT_TRUE(contract::goes_on(main, window, start_limit, kind.work));
        for (int round = 0; round < kind.hide_rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            p.on->hide(way);
            EXPECT_TRUE(contract::stands_still(main, window, start_limit, kind.work))
                << "the program goes on drawing, or its window thread waking, unseen";
            p.on->show(way);
            EXPECT_TRUE(contract::goes_on(main, window, start_limit, kind.work))
                << "nothing goes on once shown again";
            ASSERT_TRUE(p.app.running()) << "stderr: " << p.app.err();
        }
        p.on->hide(way);
        EXPECT_TRUE(contract::stands_still(main, window, start_limit, kind.work));
        p.on->close();
        EXPECT_EQ(xtest::unclean_exit(p.app.finish(end_limit), contract::closed_output(kind.eol)),
                  "");
    }
}

// The server gone while the program sleeps or draws: one line naming it, and a failed status.
TEST_P(window_contract, losing_the_server_ends_with_one_line_and_a_failed_status)
{
    const stage_kind& kind = GetParam();
    for (const contract::probe_mode& m : contract::running_modes) {
        SCOPED_TRACE(m.what);
        running_probe p(kind, {m.mode, "<page>"});
        ASSERT_TRUE(p.started());
        const std::string server = p.on->server_name();
        p.on->kill_server();
        const auto r = p.app.finish(end_limit);
        ASSERT_TRUE(r.finished);
        EXPECT_TRUE(r.exited) << "signal " << r.signal;
        if (kind.loss_status) {
            EXPECT_EQ(r.status, kind.loss_status);
        } else {
            EXPECT_NE(r.status, 0);
        }
        if (kind.loss_one_line) {
            EXPECT_EQ(lines_in(r.err), 1) << r.err;
            EXPECT_EQ(r.err.rfind("gfx: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(server), std::string::npos) << r.err;
        } else {
            // Windows has no such event: Wine's own X connections report it, one line each.
            EXPECT_GE(lines_in(r.err), 1) << r.err;
        }
    }
}

// No server to open the window on: a failed initgraph (the probe's status 3) with one line, and
// never a false success.
TEST_P(window_contract, no_server_is_one_line_and_a_failed_start)
{
    NEEDS(capability::no_server);
    const stage_kind& kind = GetParam();
    ASSERT_TRUE(kind.no_server_rows) << "a stage that can run without a server gives its rows";
    for (const contract::no_server_row& r : kind.no_server_rows()) {
        SCOPED_TRACE(r.what);
        xtest::child app(kind.probe.argv({"show"}), r.env);
        const auto res = app.finish(end_limit);
        EXPECT_TRUE(kind.settled());
        ASSERT_TRUE(res.finished);
        EXPECT_EQ(res.status, 3);
        EXPECT_EQ(res.out.rfind("graphresult ", 0), 0u) << res.out;
        EXPECT_NE(res.out, "graphresult 0" + kind.eol);
        EXPECT_EQ(lines_in(res.err), 1) << res.err;
        EXPECT_EQ(res.err.rfind(r.failure, 0), 0u) << res.err;
    }
}

// A write to a dead server must not kill the program by SIGPIPE, so the window thread blocks
// it; the main thread does not, so the program's own standard output keeps SIGPIPE's meaning.
TEST_P(window_contract, sigpipe_is_blocked_on_the_window_thread_only)
{
    NEEDS(capability::threads);
    running_probe p(GetParam(), {"show", "<page>"});
    ASSERT_TRUE(p.started());
    const pid_t pid = p.app.pid();
    const contract::thread_view window = contract::thread_named(pid, "gfx-window");
    ASSERT_FALSE(window.dir.empty());
    const long long window_mask = window.blocked_signals();
    const long long main_mask = contract::main_thread(pid).blocked_signals();
    ASSERT_GE(window_mask, 0) << "no SigBlk line for the window thread";
    ASSERT_GE(main_mask, 0) << "no SigBlk line for the main thread";
    EXPECT_TRUE(window_mask >> (SIGPIPE - 1) & 1);
    EXPECT_FALSE(main_mask >> (SIGPIPE - 1) & 1);
}

INSTANTIATE_TEST_SUITE_P(WINDOW_TESTS, window_contract, ::testing::ValuesIn(contract::stages()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
