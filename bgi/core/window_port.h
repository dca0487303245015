// The calls the core makes to the window side: open, something visible changed, close.
// Each window side (bgi/window, bgi/web, bgi/null) defines them; bgi/CMakeLists.txt puts
// exactly one of them beside the core in each composite library. The calls the other way are
// core_port.h.
#pragma once

namespace bgi {

// All three are called on the main thread only.

// Opens a fixed page_width x page_height window with this caption and starts serving it.
// Returns once the window is showing (true) or has failed (false; nothing is left running).
bool window_open(const char* caption);

// What is visible may have changed: the visual page was switched, drawn on or cleared.
// Called without the page lock held. Must not block.
void window_changed();

// Closes the window and stops whatever served it. Returns when all of that is gone.
void window_close();

}  // namespace bgi
