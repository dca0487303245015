// The X11 backend of the window thread: Xlib on a connection of its own, MIT-SHM through
// libXext. The only place that includes Xlib's headers besides x_image and x_connect.
#pragma once

#include "bgi/window/backend.h"

#include <memory>
#include <string>

namespace bgi {

// Whether DISPLAY names a server to try.
bool x11_reachable(std::string& why);
std::unique_ptr<window_backend> make_x11_backend();

}  // namespace bgi
