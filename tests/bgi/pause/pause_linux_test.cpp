// The Linux pause: its length, its timer slack, and its behaviour under a signal.
#include "bgi/pause/pause.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using clock_type = std::chrono::steady_clock;

long timer_slack() { return prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL); }

}  // namespace

// Threads inherit their creator's slack, so both start from a known one: the default's.
TEST(pause_linux, sets_the_pausing_threads_timer_slack_to_the_least_and_no_other_threads)
{
    constexpr unsigned long start_slack = 50000;
    long other_after = 0, mine = 0;
    std::atomic<bool> paused{false};
    std::thread other([&] {
        prctl(PR_SET_TIMERSLACK, start_slack, 0UL, 0UL, 0UL);
        while (!paused.load())
            std::this_thread::yield();
        other_after = timer_slack();
    });
    std::thread pauser([&] {
        prctl(PR_SET_TIMERSLACK, start_slack, 0UL, 0UL, 0UL);
        bgi::pause_ms(1);
        mine = timer_slack();
        paused = true;
    });
    pauser.join();
    other.join();
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(other_after, static_cast<long>(start_slack));
}

// A handler installed without SA_RESTART makes a sleep return early with EINTR; the pause
// must still last its whole time.
TEST(pause_linux, a_signal_does_not_shorten_it)
{
    struct sigaction quiet {
    }, old{};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &old), 0);

    const pthread_t me = pthread_self();
    std::atomic<bool> done{false};
    std::thread poker([&] {
        for (int i = 0; i < 10 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pthread_kill(me, SIGUSR1);
        }
    });
    const auto t0 = clock_type::now();
    bgi::pause_ms(60);
    const auto slept =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0);
    done = true;
    poker.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(slept.count(), 60);
}
