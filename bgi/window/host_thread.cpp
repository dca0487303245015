// The thread host: window_open starts a thread of its own that serves the window, and
// window_close joins it (X11, Wayland, Win32).
#include "bgi/window/host.h"
#include "bgi/window/thread_host.h"

#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace bgi {

bool host_start(window_session& w, std::string& why)
{
    try {
        w.thread = std::thread(
            [](window_session* s) {
                prepare_window_thread();
                serve(*s);
            },
            &w);
    } catch (const std::system_error& e) {
        why = std::string("cannot start the window thread: ") + e.what();
        return false;
    }
    return true;
}

void host_join(window_session& w) { w.thread.join(); }

}  // namespace bgi
