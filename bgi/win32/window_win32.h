// What the Win32 window side offers beyond the window port: a counter for measurements.
// No Windows headers here; the window itself is defined in window_win32.cpp.
#pragma once

#include <cstdint>

namespace bgi {

// Presents the window thread has made since the process started (every window, every
// reason: a new visual page, or repainting after the window was uncovered).
std::uint64_t window_presents();

}  // namespace bgi
