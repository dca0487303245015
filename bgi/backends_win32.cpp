// The backend a Windows build has, and the null window when a test asks.
#include "bgi/null/window_null.h"
#include "bgi/win32/window_win32.h"
#include "bgi/window/backend.h"

namespace bgi {

const backend_entry backend_table[] = {
    {"win32", win32_reachable, make_win32_backend},
    {"null", null_reachable, make_null_backend, true},
};
const int backend_count = static_cast<int>(sizeof backend_table / sizeof backend_table[0]);

}  // namespace bgi
