// The backend an AppKit build has (a Mac's, or GNUstep's on Linux), and the null window when a
// test asks.
#include "bgi/cocoa/window_cocoa.h"
#include "bgi/null/window_null.h"
#include "bgi/window/backend.h"

namespace bgi {

const backend_entry backend_table[] = {
    {"appkit", cocoa_reachable, make_cocoa_backend},
    {"null", null_reachable, make_null_backend, true},
};
const int backend_count = static_cast<int>(sizeof backend_table / sizeof backend_table[0]);

}  // namespace bgi
