// The window on a Wayland compositor: a backend of the window thread (bgi/window/backend.h)
// drawing into wl_shm buffers, paced by the compositor's frame callbacks. The only place that
// includes Wayland's headers.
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
