// The window stand-in for tests and benchmarks: opens nothing, counts what a window would
// have been asked to do, and can be told to fail its next open. Main thread only.
#pragma once

#include <string>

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

}  // namespace bgi::null_window
