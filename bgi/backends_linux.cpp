// The backends a Linux build tries, in order: a Wayland session's own compositor first, so
// its windows need no XWayland beside it, then X. The null window only when a test asks.
#include "bgi/null/window_null.h"
#include "bgi/wayland/window_wayland.h"
#include "bgi/window/backend.h"
#include "bgi/x11/window_x11.h"

namespace bgi {

const backend_entry backend_table[] = {
    {"wayland", wayland_reachable, make_wayland_backend},
    {"x11", x11_reachable, make_x11_backend},
    {"null", null_reachable, make_null_backend, true},
};
const int backend_count = static_cast<int>(sizeof backend_table / sizeof backend_table[0]);

}  // namespace bgi
