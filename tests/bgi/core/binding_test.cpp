// The seam calls over the core, with the null window standing in for the real one.
#include "gfx/graphics.h"

#include "bgi/core/call_state.h"
#include "bgi/core/codes.h"
#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"
#include "bgi/null/window_null.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace inspect = bgi::inspect;
namespace null_window = bgi::null_window;

namespace {

constexpr int pixels_per_page = bgi::page_width * bgi::page_height;

// Starts every test on a freshly opened window: the core is one process-wide instance.
class binding : public ::testing::Test {
protected:
    void SetUp() override
    {
        closegraph();
        null_window::reset();
        int driver = DETECT, mode = -1;
        initgraph(&driver, &mode, "");
        ASSERT_EQ(graphresult(), grOk);
    }
    void TearDown() override { closegraph(); }

    static int lit(int page)
    {
        const std::uint8_t* p = inspect::page(page);
        int n = 0;
        for (int i = 0; i < pixels_per_page; ++i)
            n += p[i] != 0;
        return n;
    }
};

}  // namespace

TEST_F(binding, initgraph_detects_vga_high_resolution_and_opens_the_window)
{
    closegraph();
    null_window::reset();
    int driver = DETECT, mode = -1;
    initgraph(&driver, &mode, "no/such/path");
    EXPECT_EQ(driver, bgi::driver_vga);
    EXPECT_EQ(mode, bgi::mode_vga_hi);
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(null_window::seen().opens, 1);
    EXPECT_TRUE(null_window::seen().open);
    EXPECT_EQ(null_window::seen().caption, "Windows BGI");
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
}

TEST_F(binding, initgraph_starts_over_with_black_pages_on_page_zero)
{
    setactivepage(3);
    setvisualpage(2);
    line(0, 0, 639, 479);
    clearviewport();
    line(5, 5, 20, 5);
    int driver = DETECT, mode = -1;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(null_window::seen().opens, 1);  // the open window is reused
    EXPECT_EQ(inspect::active_page(), 0);
    EXPECT_EQ(inspect::visual_page(), 0);
    for (int p = 0; p < bgi::page_count; ++p)
        EXPECT_EQ(lit(p), 0) << "page " << p;
    line(0, 0, 9, 0);
    EXPECT_EQ(inspect::page(0)[9], 15);  // drawing colour white
}

TEST_F(binding, initgraph_failures_report_their_code_once)
{
    struct row {
        const char* name;
        int driver, mode;
        bool window_fails;
        int code;
    };
    const row rows[] = {
        {"no display", DETECT, 0, true, bgi::gr_not_detected},
        {"unknown driver", 3, 0, false, bgi::gr_invalid_driver},
        {"VGA low resolution", bgi::driver_vga, 0, false, bgi::gr_invalid_mode},
        {"VGA high resolution works", bgi::driver_vga, bgi::mode_vga_hi, false, grOk},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        closegraph();
        null_window::reset();
        if (r.window_fails)
            null_window::fail_next_open();
        int driver = r.driver, mode = r.mode;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), r.code);
        EXPECT_EQ(graphresult(), grOk);  // read once, then reset
        EXPECT_EQ(null_window::seen().open, r.code == grOk);
        if (r.code != grOk) {
            EXPECT_EQ(driver, r.driver);
            EXPECT_EQ(mode, r.mode);
            // Still safe to call after a failed start.
            line(-5, -5, 700, 500);
            arc(320, 240, 0, 360, 50);
            clearviewport();
            setvisualpage(1);
            closegraph();
            EXPECT_EQ(null_window::seen().closes, 0);
        }
    }
}

TEST_F(binding, closegraph_closes_once)
{
    closegraph(ALL_WINDOWS);
    closegraph(ALL_WINDOWS);
    EXPECT_EQ(null_window::seen().closes, 1);
    EXPECT_FALSE(null_window::seen().open);
}

TEST_F(binding, pages_are_independent_and_clear_touches_only_the_active_page)
{
    for (int p = 0; p < bgi::page_count; ++p) {
        setactivepage(p);
        for (int i = 0; i <= p; ++i)
            line(0, i, 99, i);  // page p gets p + 1 rows of 100
    }
    for (int p = 0; p < bgi::page_count; ++p)
        EXPECT_EQ(lit(p), 100 * (p + 1)) << "page " << p;

    setactivepage(2);
    clearviewport();
    EXPECT_EQ(lit(0), 100);
    EXPECT_EQ(lit(1), 200);
    EXPECT_EQ(lit(2), 0);
    EXPECT_EQ(lit(3), 400);
}

TEST_F(binding, page_numbers_out_of_range_are_ignored_and_reported)
{
    setactivepage(1);
    setvisualpage(1);
    for (int bad : {-1, 4, 1000, INT32_MIN}) {
        SCOPED_TRACE(bad);
        setactivepage(bad);
        EXPECT_EQ(graphresult(), bgi::gr_error);
        setvisualpage(bad);
        EXPECT_EQ(graphresult(), bgi::gr_error);
        EXPECT_EQ(inspect::active_page(), 1);
        EXPECT_EQ(inspect::visual_page(), 1);
    }
}

// The window hears of every change to what is visible, and only of those.
TEST_F(binding, serial_and_window_follow_what_is_visible)
{
    struct step {
        const char* name;
        void (*call)();
        bool visible_change;
    };
    const step steps[] = {
        {"draw on the visual page", [] { line(1, 1, 5, 5); }, true},
        {"arc on the visual page", [] { arc(50, 50, 0, 360, 5); }, true},
        {"clear the visual page", [] { clearviewport(); }, true},
        {"switch the active page", [] { setactivepage(1); }, false},
        {"draw on the hidden page", [] { line(1, 1, 5, 5); }, false},
        {"clear the hidden page", [] { clearviewport(); }, false},
        {"show the drawn page", [] { setvisualpage(1); }, true},
        {"draw on it, now visible", [] { arc(9, 9, 0, 90, 3); }, true},
        {"refused page number", [] { setvisualpage(9); }, false},
        {"delay", [] { delay(1); }, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const std::uint64_t serial = bgi::visual_serial();
        const long changes = null_window::seen().changes;
        s.call();
        EXPECT_EQ(bgi::visual_serial() != serial, s.visible_change);
        EXPECT_EQ(null_window::seen().changes - changes, s.visible_change ? 1 : 0);
    }
    graphresult();
}

TEST_F(binding, copy_visual_page_copies_the_shown_page)
{
    setactivepage(1);
    line(0, 479, 639, 479);
    std::vector<std::uint8_t> out(pixels_per_page, 0xEE);
    bgi::copy_visual_page(out.data());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), pixels_per_page);  // page 0, still black
    setvisualpage(1);
    const std::uint64_t serial = bgi::copy_visual_page(out.data());
    EXPECT_EQ(serial, bgi::visual_serial());
    EXPECT_EQ(std::count(out.begin(), out.end(), 15), 640);
    EXPECT_EQ(out[pixels_per_page - 1], 15);
}

// A window thread copying the visual page while the main thread draws and clears it. The copy
// is taken under the page lock, so it sees each call whole: with rows drawn top down and
// cleared in one call, every copy is some rows lit from the top, the rest black. A missing lock
// rarely tears a copy visibly here, but the ThreadSanitizer build reports it every time.
TEST_F(binding, copies_beside_drawing_see_whole_calls)
{
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, copies{0};
    std::thread window([&] {
        std::vector<std::uint8_t> out(pixels_per_page);
        while (!done.load()) {
            bgi::copy_visual_page(out.data());
            bool black_seen = false;
            for (int y = 0; y < bgi::page_height; ++y) {
                const std::uint8_t* row = &out[static_cast<std::size_t>(y) * bgi::page_width];
                const bool lit =
                    std::all_of(row, row + bgi::page_width, [](auto p) { return p == 15; });
                const bool black =
                    std::all_of(row, row + bgi::page_width, [](auto p) { return p == 0; });
                if ((!lit && !black) || (lit && black_seen))
                    ++torn;
                black_seen = black_seen || black;
            }
            ++copies;
        }
    });
    for (int frame = 0; frame < 30 || copies.load() < 10; ++frame) {
        for (int y = 0; y < bgi::page_height; ++y)
            line(0, y, 639, y);
        clearviewport();
    }
    done = true;
    window.join();
    EXPECT_EQ(torn.load(), 0);
}

// The window's own path beside the program's: a thread copies the visual page as recorded and
// brings a picture to it with no lock held, as the window thread does, while the main thread
// draws each frame on the hidden page (which takes no lock) and then shows it. Frame k lights
// the rows y with y % 3 == k % 3, so every picture must be one whole frame: a frame half drawn
// or half cleared shows as rows missing. ThreadSanitizer reports a race even when no picture
// shows it.
TEST_F(binding, window_pictures_beside_drawing_on_hidden_pages_are_whole_frames)
{
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, pictures{0};
    std::thread window([&] {
        bgi::recorded_page shown, next;
        std::vector<std::uint32_t> picture(pixels_per_page);
        const bgi::rgb_surface out{picture.data(), bgi::page_width, bgi::page_height,
                                   bgi::page_width};
        bgi::render(shown, out);
        while (!done.load()) {
            bgi::copy_visual_page(next);
            bgi::redraw(shown, next, out);
            std::swap(shown, next);
            int phase = -1;  // the rows lit, mod 3; -1 while none
            bool whole = true;
            for (int y = 0; y < bgi::page_height; ++y) {
                const std::uint32_t* row = &picture[static_cast<std::size_t>(y) * bgi::page_width];
                const bool lit = std::all_of(row, row + bgi::page_width, [](auto p) {
                    return p == bgi::picture_colour(bgi::colour_white);
                });
                const bool black = std::all_of(row, row + bgi::page_width, [](auto p) {
                    return p == bgi::picture_colour(bgi::colour_black);
                });
                if (lit && phase < 0)
                    phase = y % 3;
                whole = whole && (lit || black) && lit == (phase >= 0 && y % 3 == phase);
            }
            torn += whole ? 0 : 1;
            ++pictures;
        }
    });
    for (int frame = 0; frame < 60 || pictures.load() < 20; ++frame) {
        const int hidden = (frame + 1) % 2;
        setactivepage(hidden);
        clearviewport();
        for (int y = frame % 3; y < bgi::page_height; y += 3)
            line(0, y, 639, y);
        setvisualpage(hidden);
    }
    done = true;
    window.join();
    EXPECT_EQ(torn.load(), 0);
}

// A page drawn on at length without a clear keeps a bounded list of calls, and its pixels
// are still those of every call.
TEST_F(binding, a_page_drawn_on_without_end_stays_bounded_and_exact)
{
    setactivepage(1);
    std::vector<std::uint8_t> want(pixels_per_page, 0);
    for (int i = 0; i < 20000; ++i) {
        const int y = i % 480, x = (i * 7) % 640;
        line(x, y, x + 3, y);
        for (int dx = 0; dx <= 3 && x + dx < 640; ++dx)
            want[static_cast<std::size_t>(y) * bgi::page_width + x + dx] = 15;
    }
    EXPECT_LE(bgi::state().pages[1].calls.size(), bgi::max_page_calls);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), inspect::page(1)));
}

TEST_F(binding, delay_sleeps_at_least_its_time_and_returns_at_once_for_none)
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    delay(0);
    delay(-100);
    delay(INT32_MIN);
    const auto t1 = clock::now();
    delay(20);
    const auto t2 = clock::now();
    EXPECT_LT(t1 - t0, std::chrono::seconds(1));  // generous: only catches a sleep
    EXPECT_GE(t2 - t1, std::chrono::milliseconds(20));
}

namespace {

// Opens, then keeps drawing on another thread while the window asks for the end (the drawing
// thread acts on it at its next call) or ends the process itself.
void end_while_drawing(bool request)
{
    int driver = DETECT;
    int mode = 0;
    initgraph(&driver, &mode, "");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::printf("left in the buffer");
    std::thread drawer([] {
        for (int i = 0;; ++i) {
            setactivepage(i & 1);
            line(0, i % 480, 639, 479 - i % 480);
            arc(320, 240, 0, 360, i % 200);
            clearviewport();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread([request] {
        if (request)
            bgi::request_end(0);
        else
            bgi::end_from_window_thread(0);
    }).join();
    drawer.join();
}

}  // namespace

// The window ends the process while the main thread keeps drawing, through the main thread or
// on its own: it exits with the status asked for, with standard output flushed, and nothing
// crashes.
TEST(binding_death, a_window_end_exits_cleanly_while_another_thread_draws)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool request : {true, false}) {
        SCOPED_TRACE(request ? "request_end" : "end_from_window_thread");
        EXPECT_EXIT(end_while_drawing(request), ::testing::ExitedWithCode(0), "left in the buffer");
    }
}

namespace {

void open_window()
{
    int driver = DETECT;
    int mode = 0;
    initgraph(&driver, &mode, "");
}

// Registered before the window opens, so it runs inside exit after the layer's own handler:
// the window side then tries to end the process while the program's exit is under way.
void window_ends_during_exit()
{
    std::thread([] { bgi::end_from_window_thread(0); }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// GoogleTest's own predicate reads the status the platform's way (a wait status, or Windows'
// exit code).
bool exited_0_or_1(int status)
{
    return ::testing::ExitedWithCode(0)(status) || ::testing::ExitedWithCode(1)(status);
}

}  // namespace

// The program's own exit while the window lives (get_angle's) keeps its status and its silence.
TEST(binding_death, an_exit_of_the_program_while_the_window_lives_keeps_status_1_and_silence)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open_window();
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "^$");
}

// Only one exit may run: a window-side end that comes while the program is exiting waits.
TEST(binding_death, a_window_end_during_the_programs_exit_leaves_it_to_that_exit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(window_ends_during_exit);
            open_window();
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "^$");
}

// Both at once, at moments a few microseconds apart: one of the two statuses, output flushed,
// never a crash or a hang.
TEST(binding_death, a_window_end_racing_the_programs_exit_ends_it_once)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int lead_us : {0, 5, 20, 50, 100, 200}) {
        SCOPED_TRACE(lead_us);
        EXPECT_EXIT(
            {
                open_window();
                dup2(STDERR_FILENO, STDOUT_FILENO);
                std::printf("left in the buffer");
                std::thread([] { bgi::end_from_window_thread(0); }).detach();
                std::this_thread::sleep_for(std::chrono::microseconds(lead_us));
                std::exit(1);
            },
            exited_0_or_1, "left in the buffer");
    }
}
