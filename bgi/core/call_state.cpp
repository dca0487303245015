// The process-wide call state.
#include "bgi/core/call_state.h"

namespace bgi {

call_state::call_state()
{
    for (auto& p : pages)
        p.pixels.assign(page_bytes, colour_black);
}

void call_state::reset_defaults()
{
    for (auto& p : pages)
        clear(p);
    active = 0;
    visual = 0;
    result = 0;
    serial.fetch_add(1);
}

call_state& state()
{
    // Made once and deliberately never freed: the window thread may end the process with
    // exit() while the main thread is inside a graphics call, and exit() must not destroy the
    // pages or the lock under that call. A function-local static object would be destroyed.
    static call_state& the_state = *new call_state;
    return the_state;
}

}  // namespace bgi
