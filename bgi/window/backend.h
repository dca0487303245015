// What the window thread (bgi/window/window_thread.cpp) asks of a window system, and the table
// that chooses one at run time. A backend owns its connection from open to close: it alone
// sends requests on it, reads from it and installs (and restores) its error handlers. Every
// call below is made on the window thread.
#pragma once

#include "bgi/core/recorded_page.h"

#include <chrono>
#include <memory>
#include <string>

namespace bgi {

class waker;  // bgi/window/waker.h

// What a backend's wait saw that the window thread must act on.
struct window_events {
    bool close = false;    // the user asked to close the window
    bool repaint = false;  // the window lost what it showed (uncovered, mapped again): show it anew
    // Non-empty when the window cannot go on (the connection broke, a protocol error): one
    // clause naming the display, e.g. "lost the connection to the X server at :31". The thread
    // prints it as "gfx: <failure>" and the process ends with status 1.
    std::string failure;
};

// What the thread asks a backend to open.
struct window_request {
    const char* caption;  // UTF-8
    // Whether a backend later in the table is reachable too, so this one may decline a window
    // that would be worse than that one's (Wayland without any decorations, when X is there).
    bool fallback_reachable;
    // Bytes an address-space limit (ulimit -v) leaves the process, for a backend that would load
    // libraries needing more than a window does (libdecor's title bars); no limit: the most.
    unsigned long long address_room = ~0ull;
};

class window_backend {
public:
    virtual ~window_backend() = default;

    // Connects, makes the page_width x page_height window and maps it; returns once it can be
    // presented to. Bounded in time: a server that never answers is a failure, not a hang. On
    // failure why is one clause naming the display and the reason, and the destructor cleans
    // up whatever was made.
    virtual bool open(const window_request& request, std::string& why) = 0;

    // The time between two presents when the thread paces them, or zero when present_ready
    // paces them instead (Wayland's frame callbacks).
    virtual std::chrono::nanoseconds refresh_period() const = 0;

    // Waits until the window system sends something, wake is signalled, or timeout passes
    // (negative: no limit), then handles everything that came (pings, configures, completions)
    // and adds what the thread must act on to ev. Returns false when the timeout passed and
    // nothing woke it. Never spins: a connection that stays readable without progress is a
    // failure.
    virtual bool wait(waker& wake, std::chrono::nanoseconds timeout, window_events& ev) = 0;

    // Whether a present may go out now (with frame callbacks: one has come since the last
    // present, and a buffer is free).
    virtual bool present_ready() const { return true; }

    // Shows page (a whole page, copied out of the core in one locked step; no lock is held).
    // The backend may keep page's contents for its next redraw by swapping them for what it
    // held; the thread copies the next page over whatever page then holds.
    // False, with why set, if it cannot be shown; the first present's failure fails the start.
    virtual bool present(recorded_page& page, std::string& why) = 0;

    // Drawing ahead: where the backend can draw the next picture before its present is due
    // (our X image, once the server has read the last put), can_prepare says so, prepare draws
    // page, and the next present_prepared shows it as it is.
    virtual bool can_prepare() const { return false; }
    virtual void prepare(recorded_page& /*page*/) {}
    virtual void present_prepared() {}

    // Presents made so far, every reason counted (a new page, a repaint).
    virtual unsigned long long presents() const = 0;
};

// One row of the table: a window system, whether it looks reachable from this process's
// environment (why says what is missing when not), and how to make its backend.
struct backend_entry {
    const char* name;  // "x11", "wayland", "win32"
    bool (*reachable)(std::string& why);
    std::unique_ptr<window_backend> (*make)();
};

// The platform's table, tried in order (bgi/window/backends_*.cpp).
extern const backend_entry backend_table[];
extern const int backend_count;

}  // namespace bgi
