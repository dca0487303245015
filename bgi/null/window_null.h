// The window stand-in for tests and benchmarks, opening nothing, in two forms. As the whole
// window side (bgi::headless, window_null.cpp): no thread, it counts what a window would have
// been asked to do and can be told to fail its next open; main thread only. As a backend of
// the real window thread (bgi::windowed, backend_null.cpp): the table's row "null", tried only
// when a test selects it, which presents into memory and whose wait a test scripts.
#pragma once

#include "bgi/window/backend.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bgi {

// The table's row for the null backend (bgi/backends_*.cpp).
bool null_reachable(std::string& why);
std::unique_ptr<window_backend> make_null_backend();

}  // namespace bgi

namespace bgi::null_window {

struct record {
    int opens = 0;  // window_open calls that succeeded
    int failed_opens = 0;
    int closes = 0;    // window_close calls
    long changes = 0;  // window_changed calls
    bool open = false;
    std::string caption;  // of the last successful open
};

const record& seen();

// Forgets what was seen (the open flag included) and any pending failure.
void reset();

// Makes the next window_open fail, as it would with no display.
void fail_next_open();

// The null backend, safe from any thread. Its wait returns the next scripted event when there
// is one, and otherwise waits on the window thread's wake alone, up to the timeout it is given.
struct backend_record {
    int opens = 0;
    std::string caption;
    bool fallback_reachable = false;
    unsigned long long presents = 0;
    std::vector<std::uint32_t> picture;   // the last page presented, 0xFFRRGGBB, once presented
    long woken = 0;                       // waits the wake ended (a change to show, a stop)
    long timed_out = 0;                   // waits whose timeout passed
    long scripted = 0;                    // waits that returned a scripted event
    bool waiting = false;                 // in a wait now, with nothing scripted
    std::chrono::nanoseconds timeout{0};  // what the current or the last wait was given
    bool destroyed = false;               // the backend is gone (the window closed)
};

// Forgets what was seen and scripted, and sets what the next backend made will do: presents
// paced every period (zero: paced by ready events), and an open that fails with open_failure
// when it is not empty.
void script_backend(std::chrono::nanoseconds period, const std::string& open_failure = {});

// The backend's next wait returns ev; wakes a wait in progress.
void push_event(window_event ev);

backend_record backend_seen();

// Waits until done(record) holds, at most limit; whether it came to hold.
bool await_backend(const std::function<bool(const backend_record&)>& done,
                   std::chrono::nanoseconds limit);

}  // namespace bgi::null_window
