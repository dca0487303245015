// The backends a Linux build tries, in order.
#include "bgi/window/backend.h"
#include "bgi/x11/window_x11.h"

namespace bgi {

const backend_entry backend_table[] = {
    {"x11", x11_reachable, make_x11_backend},
};
const int backend_count = static_cast<int>(sizeof backend_table / sizeof backend_table[0]);

}  // namespace bgi
