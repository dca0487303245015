// One open window as the window port (window_thread.cpp) and whatever serves it share it: the
// start's outcome, the stop, the hand-off's flag and the wake. A host (host.h) runs serve on a
// thread of its choosing: one that window_open starts, or the process's main thread.
#pragma once

#include "bgi/window/thread_host.h"
#include "bgi/window/waker.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace bgi {

enum class start_state { starting, ready, failed };

// Shared between the program's thread (the window port) and the thread that serves the window.
// state is guarded by m; the rest is made before serving starts and destroyed after it ends.
struct window_session {
    std::mutex m;
    std::condition_variable started;  // wakes window_open once the window is up or has failed
    start_state state = start_state::starting;
    std::atomic<bool> stop{false};
    // The hand-off's one ordering rule. window_changed sets this flag after the core has bumped
    // the serial, and wakes the serving thread only when the flag was clear; that thread clears
    // it, only before it waits for a change, and then reads the serial again. Each thread stores
    // one and then loads the other, and only a single total order of all four accesses makes at
    // least one see the other's store: the serving thread reads the new serial, or
    // window_changed finds the flag cleared and wakes it. So every access to the flag and the
    // serial's bump and load (bgi/core/core_port.h, visual_serial) is sequentially consistent:
    // with release and acquire alone both could read the old value on ARM or POWER, and a
    // change would wait for the next one. Left set, the flag keeps the program's flips from
    // waking the serving thread.
    std::atomic<bool> changed{false};
    waker wake;
    std::string caption;
    main_thread_watch main;  // the program's thread: the one that called window_open
    std::thread thread;      // the thread host's own thread
};

// What the port and the serve loop share (window_thread.cpp).
// "gfx: <line>" on standard error: the one line a failure gets.
void say(const std::string& line);
// The row a test selected (select_backend), or nullptr for the table's order.
const char* selected_backend();
// Presents made since the process started, every window's (window_presents).
extern std::atomic<std::uint64_t> present_count;

// Opens a backend, reports the start (state and started) and serves the window until stop is
// set or the process ends (serve.cpp). Nothing escapes it. Runs on the host's thread, whose
// signals the host has set up already (thread_host.h).
void serve(window_session& w);

}  // namespace bgi
