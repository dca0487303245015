// The window thread's platform facts on Windows.
#include "bgi/window/thread_host.h"

#include <windows.h>

namespace bgi {

void prepare_window_thread() {}

void prepare_main_thread_host() {}

bool room_for_a_window(std::string& /*why*/) { return true; }

unsigned long long address_space_left() { return ~0ull; }

struct main_thread_watch::facts {
    HANDLE thread = nullptr;
    ULONGLONG last_cpu = 0;
};

main_thread_watch::main_thread_watch() : f_(new facts)
{
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &f_->thread,
                    THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
}

main_thread_watch::~main_thread_watch()
{
    if (f_->thread)
        CloseHandle(f_->thread);
    delete f_;
}

std::chrono::nanoseconds main_thread_watch::cpu_time() const
{
    FILETIME created, exited, kernel, user;
    if (!f_->thread || !GetThreadTimes(f_->thread, &created, &exited, &kernel, &user))
        return std::chrono::nanoseconds::zero();
    const auto ticks = [](FILETIME t) {
        return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}

// Windows does not say whether a thread waits for a CPU; a thread whose CPU time stands still
// is taken as asleep.
bool main_thread_watch::runnable()
{
    const auto now = static_cast<ULONGLONG>(cpu_time().count());
    const bool moved = now != f_->last_cpu;
    f_->last_cpu = now;
    return moved;
}

}  // namespace bgi
