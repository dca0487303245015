// The end of the process once the window has asked for it, the same on every host: the program's
// thread acts at its next graphics call (bgi/core/core_port.h, request_end), and the serving
// thread ends the process itself when that call does not come.
#pragma once

#include "bgi/window/session.h"

#include <chrono>

namespace bgi {

// Asks for the end with status (1 after a failure, whose gfx: line is out already) and waits
// for it on the serving thread; returns only once w.stop is set. cpu_at_ready is the program
// thread's CPU time when the window came up.
void wait_for_the_end(window_session& w, int status, std::chrono::nanoseconds cpu_at_ready);

}  // namespace bgi
