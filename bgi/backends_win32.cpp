// The backend a Windows build has.
#include "bgi/win32/window_win32.h"
#include "bgi/window/backend.h"

namespace bgi {

const backend_entry backend_table[] = {
    {"win32", win32_reachable, make_win32_backend},
};
const int backend_count = static_cast<int>(sizeof backend_table / sizeof backend_table[0]);

}  // namespace bgi
