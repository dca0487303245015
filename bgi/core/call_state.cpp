// The process-wide call state.
#include "bgi/core/call_state.h"

namespace bgi {

// The pages start blank, with no pixels: a page gets its pixels (one allocation of its own)
// only when its calls are first drawn into them (flatten), which most pages never need.
call_state::call_state() = default;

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
    // Made once and deliberately never freed: an exit() of the program's own (a ray index out
    // of range) runs while the window thread may still copy the visual page under the lock or
    // wake a delay, and exit() must not destroy the pages, the lock or the condition under it.
    // A function-local static object would be destroyed.
    static call_state& the_state = *new call_state;
    return the_state;
}

}  // namespace bgi
