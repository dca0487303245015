// The window contract's Wayland stages (wayland_stage.cpp), and what the Wayland tests beside
// the contract share with them.
#pragma once

#include "tests/bgi/window_stage.h"

#include <string>

namespace contract {

// An X display that no server is on: an X server is "reachable" (DISPLAY is set), so the Wayland
// window may decline one it thinks worse, but a window that went to X would fail.
std::string dead_display();

}  // namespace contract
