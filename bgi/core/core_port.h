// The calls a window side makes into the core: the visual page and its serial, whether the
// program is past its start-up check, and how the window ends the process. The core defines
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

// The current serial, without copying. The serial's bump and this load are sequentially
// consistent: a window side that clears a "changed" flag of its own and then reads this cannot
// miss a change (the argument is on window_session::changed, bgi/window/session.h).
std::uint64_t visual_serial();

// Whether the main thread has made a graphics call other than graphresult since initgraph
// returned: by then the program has checked how the start went and said so.
bool start_up_done();

// The window asks for the process to end with status: 0 when the user closed it, 1 when its
// display is gone. The main thread acts on it at its next graphics call other than graphresult
// (so a close during start-up never costs the program its start-up line): it closes the
// window, flushes standard output and exits, a 0 becoming 1, with a line on standard error,
// when standard output has failed. The first request stands.
void request_end(int status);

// Whether the window can be seen: while it cannot (unmapped, minimised, fully covered, on no
// output), delay waits after its time until it can again, or until an end is requested. The
// window side says so whenever it changes; the window starts seen.
void set_window_visible(bool visible);

// The window thread's own end of the process, for a main thread that makes no further graphics
// call: flushes standard output (a 0 becoming 1 as above) and ends the process at once, with no
// destructor run, so it needs nothing of the program's objects. Returns false, doing nothing,
// when the process is ending on the main thread already (through a request, or an exit of the
// program's own): then that end is left to finish.
bool end_from_window_thread(int status);

}  // namespace bgi
