// What the window thread offers beyond the window port: a counter for measurements and tests.
#pragma once

#include <cstdint>

namespace bgi {

// Presents the window thread has made since the process started (every window, every reason:
// a new visual page, or showing the window again after it was uncovered).
std::uint64_t window_presents();

}  // namespace bgi
