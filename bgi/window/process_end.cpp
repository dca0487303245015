// The end of the process on the serving thread, whichever host runs it.
#include "bgi/window/process_end.h"

#include "bgi/core/core_port.h"

namespace bgi {

namespace {

// How the process ends once the window has asked for it (request_end): the program's thread
// acts at its next graphics call, which snowfall makes every few milliseconds. A program that
// makes no further call must still end, so the serving thread ends it itself when the program's
// thread has not come: once the program is past its start-up check, after end_grace; before
// that only when the program's thread has run for start_up_cpu_limit of its own CPU time since
// the window was up, or has been asleep (blocked, not waiting for a CPU) for start_up_idle_limit
// in a row. A thread starved of CPU by other work is runnable all the while and gets almost no
// CPU, so it reaches neither and does not lose its start-up line. Time is counted in waits that
// ran out, not read from a clock, so a clock that stands still cannot keep the process alive.
constexpr std::chrono::milliseconds end_tick{10};
constexpr int end_grace_ticks = 50;
constexpr int start_up_idle_ticks = 100;
constexpr std::chrono::seconds start_up_cpu_limit{1};

}  // namespace

void wait_for_the_end(window_session& w, int status, std::chrono::nanoseconds cpu_at_ready)
{
    request_end(status);
    int ticks = 0;
    int asleep = 0;
    bool left_to_main = false;
    while (!w.stop.load()) {
        if (w.wake.wait(end_tick) || left_to_main)
            continue;
        bool now = false;
        if (start_up_done()) {
            now = ++ticks >= end_grace_ticks;
        } else {
            asleep = w.main.runnable() ? 0 : asleep + 1;
            now = asleep >= start_up_idle_ticks ||
                  w.main.cpu_time() - cpu_at_ready >= start_up_cpu_limit;
        }
        // Returns only when the program's thread is ending the process already.
        if (now)
            left_to_main = !end_from_window_thread(status);
    }
}

}  // namespace bgi
