// The AppKit backend: an NSWindow with a view that shows the page, served on the process's
// main thread (the main-thread host, bgi/window/host_main.cpp). Written once for Apple's
// AppKit (clang) and GNUstep's (gcc): manual retain and release, NSAutoreleasePool, and every
// call that one of them lacks behind a guard. The only place that includes AppKit's headers.
#pragma once

#include "bgi/window/backend.h"

#include <memory>
#include <string>

namespace bgi {

// On a Mac, always; under GNUstep, whether DISPLAY names an X server to try.
bool cocoa_reachable(std::string& why);
std::unique_ptr<window_backend> make_cocoa_backend();

}  // namespace bgi
