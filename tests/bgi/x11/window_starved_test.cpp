// A close while the program's main thread is starved of CPU, under Xvfb. Apart from the other
// window tests because it keeps every CPU busy for seconds: CTest runs it alone.
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using xtest::milliseconds;

const std::string probe = WINDOW_PROBE;

// Threads that spin on every CPU, twice over, until this goes.
class cpu_hogs {
public:
    cpu_hogs()
    {
        const unsigned cpus = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < 2 * (cpus ? cpus : 2); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {}
            });
    }
    ~cpu_hogs()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }
    cpu_hogs(const cpu_hogs&) = delete;
    cpu_hogs& operator=(const cpu_hogs&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Other work keeps every CPU busy while the program's main thread (SCHED_IDLE) crawls through
// its start-up: alive and getting there, so a close must wait for its line however long that
// takes, where a wall-clock limit gave up on it.
TEST(window_starved, close_during_a_starved_start_up_waits_for_the_program)
{
    const cpu_hogs hogs;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        xtest::xserver x(false);
        // 2 ms of its own CPU time: at once when the CPUs are free, seconds beside the hogs.
        xtest::child app({probe, "starved", "2"}, x.env());
        const auto window = x.find_window(xtest::caption, xtest::start_limit, app.pid());
        ASSERT_TRUE(window) << "stderr: " << app.err();
        x.send_delete_window(window);
        // How long the starved thread takes depends on the machine's load; this only catches a
        // hang.
        EXPECT_EQ(xtest::unclean_exit(app.finish(milliseconds(120000)), "started"), "");
    }
}

}  // namespace
