// The pause on Windows. Sleep() counts in timer ticks, 15.6 ms by default, so delay(5) would
// last 15.6 ms. A high-resolution waitable timer (Windows 10 1803 and later) wakes within a
// fraction of a millisecond of its due time, for this wait alone: unlike timeBeginPeriod it
// changes nothing for the rest of the process or the system, and Windows 11 states no limit for
// it like the one for timeBeginPeriod (a process whose window is minimised or hidden may lose
// the finer tick). Where it is missing, the 1 ms tick (timeBeginPeriod) is the fallback.
#include "bgi/pause/pause.h"

#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

namespace bgi {
namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION; MinGW-w64 10's headers do not name it yet.
constexpr DWORD timer_high_resolution = 0x2;

// One timer per thread that pauses, made on its first pause and kept for the process's
// lifetime (only the main thread pauses). Null where the system has no such timer.
HANDLE thread_timer()
{
    thread_local const HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, timer_high_resolution, TIMER_ALL_ACCESS);
    return timer;
}

// Asks for the 1 ms tick once, for the rest of the process's life; then Sleep(5) is 5 to 6 ms.
void sleep_at_fine_tick(int ms)
{
    static const bool fine = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fine;
    Sleep(static_cast<DWORD>(ms));
}

}  // namespace

void pause_ms(int ms)
{
    if (ms <= 0)
        return;
    if (const HANDLE timer = thread_timer()) {
        LARGE_INTEGER due;
        due.QuadPart = -10'000LL * ms;  // relative, in 100 ns units
        if (SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    sleep_at_fine_tick(ms);
}

}  // namespace bgi
