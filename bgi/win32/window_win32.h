// The Win32 backend of the window thread: plain user32 and gdi32.
#pragma once

#include "bgi/window/backend.h"

#include <memory>
#include <string>

namespace bgi {

bool win32_reachable(std::string& why);
std::unique_ptr<window_backend> make_win32_backend();

}  // namespace bgi
