// The window probe's platform part on Linux.
#include "tests/bgi/window_probe.h"

#include "bgi/window/window_thread.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace probe {

std::uint64_t presents() { return bgi::window_presents(); }

// The first field of schedstat, for the thread the window side names gfx-window; with the
// main-thread host (PROBE_MAIN_HOST), for the process's main thread, which serves the window.
long long window_thread_cpu_ns()
{
#if defined(PROBE_MAIN_HOST)
    long long main_ns = -1;
    std::ifstream("/proc/self/task/" + std::to_string(getpid()) + "/schedstat") >> main_ns;
    return main_ns;
#endif
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    long long ns = -1;
    while (dirent* e = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::ifstream(task + "/comm") >> comm;
        if (comm == "gfx-window")
            std::ifstream(task + "/schedstat") >> ns;
    }
    closedir(dir);
    return ns;
}

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void lowest_priority()
{
    sched_param idle{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
}

}  // namespace probe
