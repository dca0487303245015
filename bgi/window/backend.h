// What the window thread (bgi/window/window_thread.cpp) asks of a window system, and the table
// that chooses one at run time. A backend owns its connection from open to close: it alone
// sends requests on it, reads from it and installs (and restores) its error handlers. Every
// call below is made on the window thread.
#pragma once

#include "bgi/core/recorded_page.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace bgi {

class waker;  // bgi/window/waker.h

// What a backend's wait saw: the one thing the window thread must act on. The kinds are in
// rising order of weight; a wait that saw several reports the weightiest (add).
struct window_event {
    enum kind : unsigned char {
        timeout,  // the timeout passed and nothing came: the refresh is due
        none,     // woken (the wake, or the window system's own traffic): nothing to act on
        ready,    // a backend paced by the window system may present now (a frame callback)
        repaint,  // the window lost what it showed (uncovered, mapped again): show it anew
        close,    // the user asked to close the window
        failed,   // the window cannot go on (the connection broke, a protocol error)
    };
    kind what = none;
    // With failed, one clause naming the display, e.g. "lost the connection to the X server at
    // :31". The thread prints it as "gfx: <failure>" and the process ends with status 1.
    std::string failure;

    void add(kind k)
    {
        if (k > what)
            what = k;
    }
    void fail(std::string why)
    {
        what = failed;
        failure = std::move(why);
    }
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

    // The time between two presents when the thread paces them. Zero for a backend the window
    // system paces: its wait reports ready whenever a present may go out (after every wait
    // until the next present, not only the first), and asks for a repaint only when its
    // picture must be drawn anew (Wayland's window moved to an output of another scale).
    virtual std::chrono::nanoseconds refresh_period() const = 0;

    // Waits until the window system sends something, wake is signalled, or timeout passes
    // (negative: no limit), then handles everything that came (pings, configures, completions)
    // and says what the thread must act on. Never spins: a connection that stays readable
    // without progress is a failure. A timeout means a present is due when it passes, at most a
    // refresh away: a backend may leave the window system's traffic until then (X11 does, so
    // that the last put's completion costs no wake-up of its own).
    virtual window_event wait(waker& wake, std::chrono::nanoseconds timeout) = 0;

    // Shows page (a whole page, copied out of the core in one locked step; no lock is held).
    // The backend may keep page's contents for its next redraw by swapping them for what it
    // held; the thread copies the next page over whatever page then holds.
    // False, with why set, if it cannot be shown; the first present's failure fails the start.
    virtual bool present(recorded_page& page, std::string& why) = 0;

    // Presents made so far, every reason counted (a new page, a repaint).
    virtual unsigned long long presents() const = 0;
};

// One row of the table: a window system, whether it looks reachable from this process's
// environment (why says what is missing when not), and how to make its backend.
struct backend_entry {
    const char* name;  // "wayland", "x11", "win32", "null"
    bool (*reachable)(std::string& why);
    std::unique_ptr<window_backend> (*make)();
    // Tried only when a test selects it by name (select_backend, bgi/window/window_thread.h).
    bool only_when_selected = false;
};

// The platform's table, tried in order (bgi/backends_*.cpp).
extern const backend_entry backend_table[];
extern const int backend_count;

}  // namespace bgi
