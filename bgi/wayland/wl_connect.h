// The compositor connection: connected without blocking and with a bound, the one clause for a
// connection that broke, and the one pass of dispatching that both the bounded start and the
// window thread's wait are made of. Used by the Wayland backend (window_wayland.cpp) only, on
// the window thread.
#pragma once

#include <chrono>
#include <string>

struct wl_display;

namespace bgi {

class waker;

class wl_connection {
public:
    wl_connection() = default;
    ~wl_connection();  // flushes what is queued and disconnects
    wl_connection(const wl_connection&) = delete;
    wl_connection& operator=(const wl_connection&) = delete;

    // Connects to the compositor WAYLAND_SOCKET or WAYLAND_DISPLAY names (wayland-0 without
    // either), waiting at most limit for a compositor whose backlog is full. False, with why.
    bool connect(std::chrono::milliseconds limit, std::string& why);

    wl_display* display() const { return display_; }
    const std::string& name() const { return name_; }  // the display, as messages name it

    // The one clause for a connection that cannot go on: lost, or ended with a protocol error
    // (with libwayland's own words for it).
    std::string broken() const;

    // What one pass saw.
    struct pass_outcome {
        bool failed = false;     // the connection broke: broken() says how
        bool timed_out = false;  // nothing came and nothing woke it within the timeout
    };
    // One pass: dispatches what is queued, flushes, then waits for the compositor, wake or
    // timeout (negative: no limit), reads what came and dispatches it. A pass that dispatched
    // something before its wait (or, with dispatched, after something else did: libdecor's
    // share) does not wait, since what came may be what the caller waits for (a frame callback,
    // a close, a configure). A compositor slow to read our requests is waited for until it
    // takes more.
    pass_outcome pass(waker& wake, std::chrono::nanoseconds timeout, bool dispatched);

private:
    wl_display* display_ = nullptr;
    std::string name_;
};

}  // namespace bgi
