// The window on a Wayland compositor: a backend of the window thread (bgi/window/backend.h)
// drawing into wl_shm buffers, paced by the compositor's frame callbacks. Of the program's
// sources only this backend's (window_wayland.cpp and the wl_*.cpp beside it) include Wayland's
// headers; this one includes none, so the backend table sees no Wayland type.
#pragma once

#include "bgi/window/backend.h"

#include <memory>
#include <string>

namespace bgi {

// Whether a compositor looks reachable: WAYLAND_DISPLAY (or WAYLAND_SOCKET) is set, or
// XDG_RUNTIME_DIR holds the default socket wayland-0. When not, why says what is missing.
bool wayland_reachable(std::string& why);

std::unique_ptr<window_backend> make_wayland_backend();

}  // namespace bgi
