// The pause on Linux: a relative sleep with the calling thread's timer slack at its minimum.
#include "bgi/pause/pause.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

namespace bgi {

void pause_ms(int ms)
{
    if (ms <= 0)
        return;
    // The kernel may end a sleep as late as the thread's timer slack (50 us by default) to
    // batch wake-ups, and every frame's pause would drift by it. The slack belongs to the
    // thread, so each pausing thread sets it once; 1 ns is the least (0 would restore the
    // default).
    thread_local bool slack_set = false;
    if (!slack_set) {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        slack_set = true;
    }
    // Relative, so a late wake-up is never made up on the next pause. A signal handler cuts
    // the sleep short and leaves what remains in left; sleep that too.
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {}
}

}  // namespace bgi
