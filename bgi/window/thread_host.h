// What serving a window needs of the platform besides a backend: setting up the thread that
// serves it, room to start a window in, and a look at the program's thread for the start-up
// close rule. One source per platform (thread_linux.cpp, thread_win32.cpp).
#pragma once

#include <chrono>
#include <string>

namespace bgi {

// On the window thread, first thing: its name, and the signals it must not take.
void prepare_window_thread();

// The same for the process's main thread when it serves the windows (host_main.cpp): the
// signals only, since its name is the process's.
void prepare_main_thread_host();

// Whether the process has room to start a window in (an address-space limit can leave too little
// for the window system's libraries, which do not all survive a failed allocation).
bool room_for_a_window(std::string& why);

// The bytes an address-space limit leaves the process now; the most an unsigned long long holds
// when there is no limit.
unsigned long long address_space_left();

// The program's thread (the main thread, unless the main-thread host moved the program off it)
// as the serving thread sees it. Made on the program's thread.
class main_thread_watch {
public:
    main_thread_watch();
    ~main_thread_watch();
    main_thread_watch(const main_thread_watch&) = delete;
    main_thread_watch& operator=(const main_thread_watch&) = delete;

    // Its time on a CPU so far; zero if that cannot be read.
    std::chrono::nanoseconds cpu_time() const;
    // Whether it is running or waiting for a CPU, rather than asleep or blocked. Where the
    // system cannot say, whether its CPU time moved since the last look.
    bool runnable();

private:
    struct facts;
    facts* f_;
};

}  // namespace bgi
