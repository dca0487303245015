// The window thread's platform facts on Linux.
#include "bgi/window/thread_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bgi {

void prepare_main_thread_host()
{
    // A write to a display server that has gone away raises SIGPIPE, which would end the process
    // without a word. Blocked on this thread, the write fails instead and the backend reports
    // the lost connection. On this thread only: the program's own standard output keeps
    // SIGPIPE's usual meaning. SIGPIPE from a write goes to the thread that wrote.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

void prepare_window_thread()
{
    prepare_main_thread_host();
    pthread_setname_np(pthread_self(), "gfx-window");
}

namespace {

// Xlib does not survive every failed allocation while it starts (it crashes in its locale
// set-up or fails an assertion), so the window is not even tried when an address-space limit
// (ulimit -v) leaves less room than a start needs: the window thread's stack and the window
// system's libraries with their first buffers.
constexpr unsigned long long start_room = 16ull << 20;

}  // namespace

unsigned long long address_space_left()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ~0ull;
    unsigned long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

bool room_for_a_window(std::string& why)
{
    const unsigned long long left = address_space_left();
    if (left >= start_room)
        return true;
    why = "not enough memory for a window: the address-space limit leaves " +
          std::to_string(left >> 10) + " KiB, a window needs " + std::to_string(start_room >> 10);
    return false;
}

struct main_thread_watch::facts {
    pid_t tid = 0;
    clockid_t cpu_clock{};
    bool have_cpu_clock = false;
};

main_thread_watch::main_thread_watch() : f_(new facts)
{
    f_->tid = gettid();
    f_->have_cpu_clock = pthread_getcpuclockid(pthread_self(), &f_->cpu_clock) == 0;
}

main_thread_watch::~main_thread_watch() { delete f_; }

std::chrono::nanoseconds main_thread_watch::cpu_time() const
{
    timespec t{};
    if (!f_->have_cpu_clock || clock_gettime(f_->cpu_clock, &t) != 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// State R in /proc; false when it sleeps or blocks, or when that cannot be read.
bool main_thread_watch::runnable()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(f_->tid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    // "tid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
    const char* paren = std::strrchr(buf, ')');
    return paren && paren[1] == ' ' && paren[2] == 'R';
}

}  // namespace bgi
