// The window probe's platform part for the Win32 window side.
#include "tests/bgi/window_probe.h"

#include "bgi/window/window_thread.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace probe {
namespace {

// A thread time, in 100 ns units.
long long ticks(FILETIME t)
{
    return static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

}  // namespace

std::uint64_t presents() { return bgi::window_presents(); }

// The window thread is not named, so this counts every thread of the process but the caller
// (the probe's main thread, which only flips): the window thread and whatever the system
// runs beside it.
long long window_thread_cpu_ns()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    long long ns = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() ||
            entry.th32ThreadID == GetCurrentThreadId())
            continue;
        const HANDLE thread =
            OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        FILETIME created, ended, kernel, user;
        if (GetThreadTimes(thread, &created, &ended, &kernel, &user))
            ns += (ticks(kernel) + ticks(user)) * 100;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return ns;
}

double thread_cpu_ms()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return 0;
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;
}

void lowest_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE); }

}  // namespace probe
