// Who runs the serve loop (session.h): a host. One of two goes into a program:
//   host_thread.cpp  a thread of its own, started by window_open (X11, Wayland, Win32)
//   host_main.cpp    the process's main thread, which waits for the program's window_open while
//                    the program's main runs on a thread of its own (AppKit, whose windows and
//                    events belong to the main thread); the build routes the entry through it
// Both are called on the program's thread, in window_open and window_close.
#pragma once

#include "bgi/window/session.h"

#include <string>

namespace bgi {

// Has w served; false with why set when it cannot be. The outcome of the start comes through
// w.state as always.
bool host_start(window_session& w, std::string& why);

// Returns once serve(w) has returned (w.stop is set and w.wake signalled by then).
void host_join(window_session& w);

}  // namespace bgi
