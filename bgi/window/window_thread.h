// What the window thread offers beyond the window port: a counter for measurements and tests,
// and the choice of a backend for tests.
#pragma once

#include <cstdint>

namespace bgi {

// Presents made since the process started, summed over every window it opened, every reason
// counted: a new visual page, or showing the window again after it was uncovered.
std::uint64_t window_presents();

// For tests, as GLFW's platform hint: the next window_open tries only the table's row called
// name ("null" among them); nullptr goes back to the table's own order. The program never calls
// it, and reads no option or variable for it. Main thread only, before window_open.
void select_backend(const char* name);

}  // namespace bgi
