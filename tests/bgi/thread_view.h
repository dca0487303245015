// A running program's threads as Linux's /proc shows them, for the window tests of every
// window side (tests/bgi/window_contract_test.cpp): whether the program stands still
// while its window cannot be seen, and goes on once it can.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace contract {

// One thread: its CPU time, its write calls (each X11 present writes its requests once; the
// window thread writes nothing else while no event comes), and whether it is blocked in a
// futex (delay waiting for the window, not its timed sleep).
struct thread_view {
    std::string dir;
    long long cpu_ns() const
    {
        long long ns = -1;
        std::ifstream(dir + "/schedstat") >> ns;
        return ns;
    }
    long long writes() const
    {
        std::ifstream io(dir + "/io");
        for (std::string line; std::getline(io, line);)
            if (line.rfind("syscw:", 0) == 0)
                return std::stoll(line.substr(6));
        return -1;
    }
    // The thread's blocked signals as a mask (signal n is bit n - 1); -1 if /proc has none.
    long long blocked_signals() const
    {
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                return static_cast<long long>(std::stoull(line.substr(7), nullptr, 16));
        return -1;
    }
    bool in_futex() const
    {
        long call = -1;
        std::ifstream(dir + "/syscall") >> call;
        return call == SYS_futex;
    }
};

inline thread_view main_thread(pid_t pid)
{
    return {"/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid)};
}

inline thread_view thread_named(pid_t pid, const std::string& name)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    thread_view found;
    DIR* dir = opendir(tasks.c_str());
    while (dir && found.dir.empty()) {
        const dirent* e = readdir(dir);
        if (!e)
            break;
        std::string comm;
        std::ifstream(tasks + e->d_name + "/comm") >> comm;
        if (comm == name)
            found.dir = tasks + e->d_name;
    }
    if (dir)
        closedir(dir);
    return found;
}

// What shows the window thread at work: its write calls where presents are written (X11), its
// CPU time where they are sent with sendmsg, which /proc does not count (Wayland).
using thread_work = long long (thread_view::*)() const;

// Whether, within limit, a whole second passes in which the main thread stays blocked and
// neither it nor the window thread does anything.
inline bool stands_still(const thread_view& main, const thread_view& window,
                         std::chrono::milliseconds limit, thread_work work = &thread_view::writes)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const long long cpu = main.cpu_ns(), done = (window.*work)();
        const bool blocked = main.in_futex();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (blocked && main.in_futex() && main.cpu_ns() == cpu && (window.*work)() == done)
            return true;
    }
    return false;
}

// Whether, within limit, both threads are seen working again.
inline bool goes_on(const thread_view& main, const thread_view& window,
                    std::chrono::milliseconds limit, thread_work work = &thread_view::writes)
{
    const long long cpu = main.cpu_ns(), done = (window.*work)();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (main.cpu_ns() > cpu && (window.*work)() > done + 2)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace contract
