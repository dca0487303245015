// The Windows pause: at least the time asked, also for two threads pausing at once (each has
// a timer of its own; one timer set by both would end the longer pause with the shorter).
#include "bgi/pause/pause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

long paused_ms(int ms)
{
    const auto t0 = clock_type::now();
    bgi::pause_ms(ms);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0).count());
}

}  // namespace

TEST(pause_win32, lasts_at_least_the_time_asked)
{
    for (int ms : {1, 5, 16, 40}) {
        SCOPED_TRACE(ms);
        EXPECT_GE(paused_ms(ms), ms);
    }
}

TEST(pause_win32, returns_for_no_time_or_less)
{
    // A hang would stop the test at its time limit; nothing here can be shorter than nothing.
    bgi::pause_ms(0);
    bgi::pause_ms(-5);
    SUCCEED();
}

TEST(pause_win32, two_threads_pausing_at_once_each_last_their_own_time)
{
    long longer = 0, shorter = 0;
    std::thread a([&] { longer = paused_ms(60); });
    std::thread b([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shorter = paused_ms(5);
    });
    a.join();
    b.join();
    EXPECT_GE(longer, 60);
    EXPECT_GE(shorter, 5);
}
