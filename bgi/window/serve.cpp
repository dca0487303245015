// The serve loop, written once for every window system and both hosts (host.h): the choice of
// a backend from the platform's table, the first present, the hand-off of the visual page, the
// present cadence, and what a close or a failure does. Every call to a window system is made
// on the thread that runs it, through the backend (bgi/window/backend.h).
#include "bgi/core/core_port.h"
#include "bgi/window/backend.h"
#include "bgi/window/cadence.h"
#include "bgi/window/process_end.h"
#include "bgi/window/session.h"
#include "bgi/window/window_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace bgi {

namespace {

using steady = std::chrono::steady_clock;

void report(window_session& w, start_state s)
{
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.state = s;
    }
    w.started.notify_all();
}

bool considered(const backend_entry& e)
{
    const char* selected = selected_backend();
    return selected ? std::strcmp(e.name, selected) == 0 : !e.only_when_selected;
}

// Tries the platform's backends in order and returns the first that opens. When none does,
// why names each attempt (or, when none was reachable, what each lacked).
std::unique_ptr<window_backend> open_backend(const std::string& caption, std::string& why)
{
    std::vector<bool> reachable(static_cast<std::size_t>(backend_count));
    std::string missing;
    for (int i = 0; i < backend_count; ++i) {
        if (!considered(backend_table[i]))
            continue;
        std::string lack;
        reachable[static_cast<std::size_t>(i)] = backend_table[i].reachable(lack);
        if (!reachable[static_cast<std::size_t>(i)])
            missing +=
                std::string(missing.empty() ? "" : "; ") + backend_table[i].name + ": " + lack;
    }
    std::vector<std::string> failures;
    std::string only;
    for (int i = 0; i < backend_count; ++i) {
        if (!reachable[static_cast<std::size_t>(i)])
            continue;
        bool fallback = false;
        for (int j = i + 1; j < backend_count; ++j)
            fallback = fallback || reachable[static_cast<std::size_t>(j)];
        std::unique_ptr<window_backend> b = backend_table[i].make();
        std::string failure;
        if (b->open(window_request{caption.c_str(), fallback, address_space_left()}, failure))
            return b;
        failures.push_back(std::string(backend_table[i].name) + ": " + failure);
        only = failure;
    }
    if (failures.empty()) {
        why = "no display to open the window on (" + missing + ")";
    } else if (failures.size() == 1) {
        why = only;
    } else {
        why.clear();
        for (const std::string& f : failures)
            why += (why.empty() ? "" : "; ") + f;
    }
    return nullptr;
}

// The window is up and shows the first page; serves it until window_close or an end.
void serve_window(window_session& w, window_backend& b, std::uint64_t shown,
                  std::uint64_t presents_before, std::chrono::nanoseconds cpu_at_ready)
{
    cadence pace(b.refresh_period(), steady::now());
    recorded_page page;
    bool repaint = false;
    // Set by a present the thread paces: a program that flips at all flips again before the
    // next refresh, so until then the flag stays set and its flips wake nobody; the thread
    // looks at the serial when the refresh comes, one wake-up a present.
    bool flipping = false;
    std::string why;
    while (!w.stop.load()) {
        // The flag is cleared only when nothing is pending (see window_session::changed).
        bool dirty = repaint || visual_serial() != shown;
        if (!dirty && !pace.held() && !flipping) {
            w.changed.store(false, std::memory_order_seq_cst);
            dirty = visual_serial() != shown;
        }
        const auto now = steady::now();
        auto timeout = std::chrono::nanoseconds::zero();
        if (dirty && pace.due(now)) {
            shown = copy_visual_page(page);  // under the core's page lock, briefly
            const bool ok = b.present(page, why);
            present_count.store(presents_before + b.presents(), std::memory_order_relaxed);
            if (!ok) {
                say(why);
                return wait_for_the_end(w, 1, cpu_at_ready);
            }
            repaint = false;
            pace.presented(now);
            flipping = b.refresh_period().count() > 0;
            // What the window system sent meanwhile is handled before the next present, also
            // when presents take longer than a refresh (a slow machine, a converting copy).
            if (!pace.late(steady::now()))
                continue;
        } else {
            timeout = pace.timeout(dirty || flipping, now);
        }
        const window_event ev = b.wait(w.wake, timeout);
        flipping = flipping && ev.what != window_event::timeout;
        pace.waited(ev.what);
        if (ev.what == window_event::failed) {
            say(ev.failure);
            return wait_for_the_end(w, 1, cpu_at_ready);
        }
        if (ev.what == window_event::close)
            return wait_for_the_end(w, 0, cpu_at_ready);
        repaint = repaint || ev.what == window_event::repaint;
    }
}

}  // namespace

void serve(window_session& w)
{
    // Nothing may throw across the thread: an allocation that fails while the window opens is a
    // failed start, and after that there is no window to go on with.
    bool ready = false;
    const char* failure = nullptr;
    std::chrono::nanoseconds cpu_at_ready{0};
    try {
        std::string why;
        std::unique_ptr<window_backend> b = open_backend(w.caption, why);
        if (!b) {
            say(why);
            report(w, start_state::failed);
            return;
        }
        // A window that shows nothing is a failed start, not a black success.
        const std::uint64_t presents_before = present_count.load(std::memory_order_relaxed);
        recorded_page page;
        w.changed.store(false);
        const std::uint64_t shown = copy_visual_page(page);
        if (!b->present(page, why)) {
            say(why);
            b.reset();
            report(w, start_state::failed);
            return;
        }
        present_count.store(presents_before + b->presents(), std::memory_order_relaxed);
        cpu_at_ready = w.main.cpu_time();
        ready = true;
        set_window_visible(true);  // a window closed while it could not be seen left it false
        report(w, start_state::ready);
        serve_window(w, *b, shown, presents_before, cpu_at_ready);
        return;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    say(std::string("window thread: ") + failure);
    if (!ready) {
        report(w, start_state::failed);
        return;
    }
    wait_for_the_end(w, 1, cpu_at_ready);
}

}  // namespace bgi
