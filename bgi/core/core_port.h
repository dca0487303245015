// The calls a window side makes into the core: the visual page and its serial, whether the
// program is past its start-up check, and the one way to end the process. The core defines
// them; the calls the other way are window_port.h.
#pragma once

#include "bgi/core/recorded_page.h"

#include <cstdint>

namespace bgi {

// All of these are safe from any thread.

// Copies the visual page (page_width * page_height colour indices, row by row) into out
// under the page lock and returns the serial it had then. The serial changes whenever what
// is visible may have changed.
std::uint64_t copy_visual_page(std::uint8_t* out);

// The same as a copy of the page as recorded: usually a short list of drawing calls, cheap to
// copy under the lock. Draw it afterwards, with no lock held, with render or redraw
// (recorded_page.h) straight into the window's picture.
std::uint64_t copy_visual_page(recorded_page& out);

// The current serial, without copying. Sequentially consistent, like window_changed's
// notice, so a window side that clears its own "changed" flag and then reads this cannot
// miss a change (see window_changed in bgi/sdl/window_sdl.cpp).
std::uint64_t visual_serial();

// Whether the main thread has made a graphics call other than graphresult since initgraph
// returned: by then the program has checked how the start went and said so.
bool start_up_done();

// Ends the process on behalf of the window (closed by the user, its display lost, an X error):
// the one way out while the window lives. Freezes the main thread's graphics calls first,
// flushes standard output, then exits; a status 0 becomes 1, with a line on standard error,
// when standard output has failed. Should the program be ending through exit already (an exit
// of its own on the main thread), it waits for that exit instead of running a second one.
[[noreturn]] void end_process(int status);

}  // namespace bgi
