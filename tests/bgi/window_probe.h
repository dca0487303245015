// What the window probe (tests/bgi/window_probe.cpp) asks of the platform's window side beyond
// the seam: one small file per platform defines it (tests/bgi/x11/probe_x11.cpp,
// tests/bgi/win32/probe_win32.cpp).
#pragma once

#include <cstdint>

namespace probe {

// Presents the window side has made since the process started.
std::uint64_t presents();

// The window thread's time on the CPU so far, in nanoseconds; -1 if it cannot be read.
long long window_thread_cpu_ns();

// The calling thread's time on the CPU so far, in milliseconds.
double thread_cpu_ms();

// Puts the calling thread at the lowest priority: it runs only when nothing else wants the CPU.
void lowest_priority();

}  // namespace probe
