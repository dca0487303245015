// The window port's three calls (bgi/core/window_port.h), written once for every window system
// and both hosts: window_open makes the session and has a host serve it (host.h), which runs
// the serve loop (serve.cpp); window_changed is the hand-off's wake; window_close stops it.
#include "bgi/window/window_thread.h"

#include "bgi/core/process.h"
#include "bgi/core/window_port.h"
#include "bgi/window/host.h"
#include "bgi/window/session.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace bgi {

std::atomic<std::uint64_t> present_count{0};

void say(const std::string& line) { std::fprintf(stderr, "gfx: %s\n", line.c_str()); }

namespace {

// The open window, if any. Touched by the program's thread only.
window_session* current = nullptr;

// The row a test selected (select_backend), or nullptr for the table's order.
const char* selected = nullptr;

}  // namespace

const char* selected_backend() { return selected; }

bool window_open(const char* caption)
{
    assert(!current && "window_open twice without window_close");
    // Before any connection is opened: a closed standard descriptor would be handed to it, and
    // the program's output would go into the window system's protocol.
    if (!open_standard_descriptors()) {
        say("a standard descriptor is closed and the null device cannot be opened");
        return false;
    }
    std::string why;
    if (!room_for_a_window(why)) {
        say(why);
        return false;
    }
    window_session* w = nullptr;
    try {
        w = new window_session;
        w->caption = caption ? caption : "";
        if (!w->wake.open(why)) {
            say(why);
            delete w;
            return false;
        }
        if (!host_start(*w, why)) {
            say(why);
            delete w;
            return false;
        }
    } catch (const std::exception& e) {
        say(std::string("cannot start the window thread: ") + e.what());
        delete w;
        return false;
    }
    start_state state;
    {
        std::unique_lock<std::mutex> lock(w->m);
        w->started.wait(lock, [&] { return w->state != start_state::starting; });
        state = w->state;
    }
    if (state == start_state::failed) {
        host_join(*w);
        delete w;
        return false;
    }
    current = w;
    return true;
}

void window_changed()
{
    window_session* w = current;
    if (!w)
        return;
    // Only the first change since the window thread last looked needs to wake it (see
    // window_session::changed).
    if (w->changed.exchange(true, std::memory_order_seq_cst))
        return;
    w->wake.signal();
}

void window_close()
{
    window_session* w = current;
    if (!w)
        return;
    w->stop.store(true);
    w->wake.signal();
    host_join(*w);
    current = nullptr;
    delete w;
}

std::uint64_t window_presents() { return present_count.load(std::memory_order_relaxed); }

void select_backend(const char* name) { selected = name; }

}  // namespace bgi
