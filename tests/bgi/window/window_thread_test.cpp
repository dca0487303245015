// The window's serve loop itself, with no display server: the real loop of bgi::windowed on
// the null backend, whose wait the tests script and whose presents land in memory. Built twice,
// once for each host: served from a thread of its own, or from the process's main thread while
// these tests run on a thread of their own. What ends the process runs in a child.
#include "bgi/core/pages.h"
#include "bgi/null/window_null.h"
#include "bgi/window/window_thread.h"
#include "gfx/graphics.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace nw = bgi::null_window;
using bgi::window_event;
using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Generous: the machine may be busy.
constexpr seconds limit{30};

// A period no test outlives: presents then go out only when a wait is scripted to run out.
constexpr hours never{1};

void open_null(nanoseconds period, const std::function<void()>& before = {})
{
    nw::script_backend(period);
    if (before)
        before();
    bgi::select_backend("null");
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
}

// Shows page p with a line on its top row, x from 0 to length.
void show_line(int p, int length)
{
    setactivepage(p);
    clearviewport();
    line(0, 0, length, 0);
    setvisualpage(p);
}

bool shows_line(const nw::backend_record& r, int length)
{
    if (r.picture.size() != static_cast<std::size_t>(bgi::page_width) * bgi::page_height)
        return false;
    for (int x = 0; x < bgi::page_width; ++x) {
        if (r.picture[static_cast<std::size_t>(x)] != bgi::picture_colour(x <= length ? 15 : 0))
            return false;
    }
    return true;
}

// The thread has woken to a change to show and waits for the refresh (or, paced by the
// backend, for its word): in a wait again, woken since the count woken, with still the given
// number of presents made.
bool parked(const nw::backend_record& r, unsigned long long presents, long woken)
{
    return r.waiting && r.presents == presents && r.woken > woken;
}

struct pacing {
    const char* name;
    nanoseconds period;
    window_event::kind refresh;  // what the backend's wait says when a present may go out
};
const pacing pacings[] = {
    {"paced by the thread", never, window_event::timeout},
    {"paced by the window system", nanoseconds::zero(), window_event::ready},
};

TEST(window_thread, shows_a_new_visual_page_when_its_refresh_comes_and_not_before)
{
    for (const pacing& p : pacings) {
        SCOPED_TRACE(p.name);
        open_null(p.period);
        ASSERT_EQ(graphresult(), grOk);
        ASSERT_TRUE(nw::await_backend([](auto& r) { return r.presents == 1; }, limit));
        EXPECT_TRUE(shows_line(nw::backend_seen(), -1)) << "the first page, black";

        ASSERT_TRUE(nw::await_backend([](auto& r) { return r.waiting; }, limit));
        const long woken = nw::backend_seen().woken;
        show_line(1, 10);
        ASSERT_TRUE(nw::await_backend([&](auto& r) { return parked(r, 1, woken); }, limit));
        if (p.period > nanoseconds::zero()) {
            const nanoseconds t = nw::backend_seen().timeout;
            EXPECT_GT(t, nanoseconds::zero());
            EXPECT_LE(t, p.period) << "the wait ends at the refresh";
        }
        nw::push_event({p.refresh, {}});
        ASSERT_TRUE(nw::await_backend([](auto& r) { return r.presents == 2; }, limit));
        EXPECT_TRUE(shows_line(nw::backend_seen(), 10));

        // A repaint shows the same page again, with no change to show.
        nw::push_event({window_event::repaint, {}});
        if (p.period == nanoseconds::zero())
            nw::push_event({window_event::ready, {}});
        else
            nw::push_event({window_event::timeout, {}});
        ASSERT_TRUE(nw::await_backend([](auto& r) { return r.presents == 3; }, limit));
        EXPECT_TRUE(shows_line(nw::backend_seen(), 10));
        closegraph();
        EXPECT_TRUE(nw::backend_seen().destroyed);
    }
}

// The program flips far faster than the window refreshes: while a present is pending, the
// flips leave the thread asleep, and the present that comes shows the last page.
TEST(window_thread, flips_while_a_present_is_pending_do_not_wake_the_thread)
{
    for (const pacing& p : pacings) {
        SCOPED_TRACE(p.name);
        open_null(p.period);
        ASSERT_TRUE(nw::await_backend([](auto& r) { return r.presents == 1 && r.waiting; }, limit));
        const long woken_before = nw::backend_seen().woken;
        for (int i = 1; i <= 300; ++i) {
            show_line(i % 2, i);
            // About snowfall's pace, so the thread could wake between flips if anything woke it.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(nw::await_backend([&](auto& r) { return parked(r, 1, woken_before); }, limit));
        // One wake: the first flip's, when nothing was pending yet.
        EXPECT_EQ(nw::backend_seen().woken - woken_before, 1);
        nw::push_event({p.refresh, {}});
        ASSERT_TRUE(nw::await_backend([](auto& r) { return r.presents == 2; }, limit));
        EXPECT_TRUE(shows_line(nw::backend_seen(), 300));
        closegraph();
    }
}

// What a child process did: how it ended and what it wrote.
struct child_run {
    bool ended = false;  // within the limit; otherwise it was killed
    int status = -1;     // its exit status, or -1 when a signal ended it
    std::string out, err;
};

std::string read_back(std::FILE* f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

[[noreturn]] void sleep_for_ever()
{
    for (;;)
        ::pause();
}

// What the children run, each a whole program from initgraph on. A child is this test program
// started afresh (not a fork, which would leave the main-thread host behind: a fork keeps only
// the thread that made it), told by the variable child_variable which of these to run.
const auto close_first = [] { nw::push_event({window_event::close, {}}); };
const struct child_body {
    const char* name;
    int (*run)();
} child_bodies[] = {
    // The close is taken before the program says how its start went, and the program is slower
    // to say it than the half second a program past its check gets.
    {"slow_check",
     [] {
         open_null(never, close_first);
         nw::await_backend([](auto& r) { return r.scripted == 1; }, limit);
         std::this_thread::sleep_for(std::chrono::milliseconds(700));
         std::printf("%s\n", graphresult() == grOk ? " graph == OK" : "graph error, exit");
         show_line(1, 5);
         return 3;  // not reached: the close ends it with 0
     }},
    {"sleeps_before_check",
     []() -> int {
         open_null(never, close_first);
         sleep_for_ever();
     }},
    {"runs_before_check",
     []() -> int {
         open_null(never, close_first);
         for (volatile unsigned long i = 0;; i = i + 1) {}
     }},
    {"no_further_call",
     []() -> int {
         open_null(never);
         std::printf("%s", graphresult() == grOk ? "started" : "failed");  // buffered still
         show_line(1, 5);
         nw::push_event({window_event::close, {}});
         sleep_for_ever();
     }},
    {"fails_mid_run",
     []() -> int {
         open_null(never);
         std::printf("%s\n", graphresult() == grOk ? "started" : "failed");
         nw::push_event({window_event::failed, "lost the null display"});
         for (int i = 0;; ++i) {
             show_line(i % 2, i % 600);
             delay(1);
         }
     }},
    {"cannot_open",
     [] {
         nw::script_backend(never, "the null display refused the window");
         bgi::select_backend("null");
         int driver = DETECT, mode = 0;
         initgraph(&driver, &mode, "");
         const bool failed = graphresult() != grOk;
         return failed && nw::backend_seen().opens == 0 ? 0 : 3;
     }},
    {"returns",
     [] {
         open_null(never);
         closegraph();
         std::printf("closed\n");
         return 7;
     }},
};
constexpr const char* child_variable = "WINDOW_TEST_CHILD";

// Runs the body called name in a child with its standard output and error in files; the child
// exits with the body's status unless something ends it first.
child_run in_child(const std::string& name)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    child_run r;
    if (!out || !err)
        return r;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(err), STDERR_FILENO);
        ::setenv(child_variable, name.c_str(), 1);
        char self[] = "/proc/self/exe";
        char* argv[] = {self, nullptr};
        ::execv(self, argv);
        ::_exit(127);
    }
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            r.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = read_back(out);
    r.err = read_back(err);
    return r;
}

// The close comes while the program has not yet checked how its start went. It ends the
// process at the program's next graphics call after that check, so the start-up line is never
// lost; a program that makes no call is ended by the window thread once it has been asleep or
// run on for a while.
TEST(window_thread, a_close_during_start_up_is_honoured_and_keeps_the_start_up_line)
{
    const struct row {
        const char* name;
        const char* child;
        std::string out;
    } rows[] = {
        {"the program is slow to check, then goes on", "slow_check", " graph == OK\n"},
        {"the program sleeps before its check", "sleeps_before_check", ""},
        {"the program runs on before its check", "runs_before_check", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const child_run run = in_child(r.child);
        ASSERT_TRUE(run.ended) << "still running after " << limit.count() << " s";
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, r.out);
        EXPECT_EQ(run.err, "");
    }
}

// Past its start-up check, a program that makes no further graphics call is ended by the
// window thread itself, its output flushed.
TEST(window_thread, a_close_ends_a_program_that_makes_no_further_call)
{
    const child_run run = in_child("no_further_call");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "started");
    EXPECT_EQ(run.err, "");
}

// A backend that cannot go on, mid-run: one gfx: line and status 1, while the program draws on.
TEST(window_thread, a_backend_that_fails_mid_run_ends_with_one_line_and_status_1)
{
    const child_run run = in_child("fails_mid_run");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "started\n");
    EXPECT_EQ(run.err, "gfx: lost the null display\n");
}

TEST(window_thread, a_backend_that_cannot_open_fails_the_start_with_one_line)
{
    const child_run run = in_child("cannot_open");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "gfx: the null display refused the window\n");
}

// The program returns from main while no window is open: on either host the process ends with
// main's status, as any program's does.
TEST(window_thread, a_program_that_returns_from_main_ends_with_its_status)
{
    const child_run run = in_child("returns");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.out, "closed\n");
    EXPECT_EQ(run.err, "");
}

// The host this build has: the main-thread host moves the program (these tests) off the main
// thread, which serves the window.
TEST(window_thread, the_program_runs_on_the_thread_its_host_gives_it)
{
    EXPECT_EQ(::gettid() != ::getpid(), WINDOW_HOST_MAIN != 0);
}

}  // namespace

// A child runs its body instead of the tests; otherwise GoogleTest's own main.
int main(int argc, char** argv)
{
    if (const char* name = std::getenv(child_variable)) {
        for (const child_body& c : child_bodies) {
            if (std::strcmp(c.name, name) == 0)
                return c.run();
        }
        return 125;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
