// The window thread, written once for every window system: the window port's three calls
// (bgi/core/window_port.h), the choice of a backend from the platform's table, the hand-off of
// the visual page, the present cadence, and what a close or a lost display does. Every call to
// a window system is made on this thread, through the backend (bgi/window/backend.h).
#include "bgi/window/window_thread.h"

#include "bgi/core/core_port.h"
#include "bgi/core/process.h"
#include "bgi/core/window_port.h"
#include "bgi/window/backend.h"
#include "bgi/window/cadence.h"
#include "bgi/window/thread_host.h"
#include "bgi/window/waker.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

enum class start_state { starting, ready, failed };

// Shared between the main thread (the window port) and the window thread. state is guarded by
// m; the rest is made before the thread starts and destroyed after it ends.
struct window_thread {
    std::mutex m;
    std::condition_variable started;  // wakes window_open once the window is up or has failed
    start_state state = start_state::starting;
    std::atomic<bool> stop{false};
    // The hand-off's one ordering rule. window_changed sets this flag after the core has bumped
    // the serial, and wakes the thread only when the flag was clear; the window thread clears
    // it, only before it waits for a change, and then reads the serial again. Each thread stores
    // one and then loads the other, and only a single total order of all four accesses makes at
    // least one see the other's store: the thread reads the new serial, or window_changed finds
    // the flag cleared and wakes it. So every access to the flag and the serial's bump and
    // load (bgi/core/core_port.h, visual_serial) is sequentially consistent: with release and
    // acquire alone both could read the old value on ARM or POWER, and a change would wait for
    // the next one. Left set, the flag keeps the program's flips from waking the thread.
    std::atomic<bool> changed{false};
    waker wake;
    std::string caption;
    main_thread_watch main;
    std::thread thread;
};

// The open window, if any. Touched by the main thread only.
window_thread* current = nullptr;

std::atomic<std::uint64_t> present_count{0};

void report(window_thread& w, start_state s)
{
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.state = s;
    }
    w.started.notify_all();
}

void say(const std::string& line) { std::fprintf(stderr, "gfx: %s\n", line.c_str()); }

// The row a test selected (select_backend), or nullptr for the table's order.
const char* selected = nullptr;

bool considered(const backend_entry& e)
{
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

// How the process ends once the window has asked for it (request_end): the main thread acts at
// its next graphics call, which snowfall makes every few milliseconds. A program that makes no
// further call must still end, so this thread ends it itself when the main thread has not come:
// once the program is past its start-up check, after end_grace; before that only when the main
// thread has run for start_up_cpu_limit of its own CPU time since the window was up, or has
// been asleep (blocked, not waiting for a CPU) for start_up_idle_limit in a row. A main thread
// starved of CPU by other work is runnable all the while and gets almost no CPU, so it reaches
// neither and does not lose its start-up line. Time is counted in waits that ran out, not read
// from a clock, so a clock that stands still cannot keep the process alive.
constexpr std::chrono::milliseconds end_tick{10};
constexpr int end_grace_ticks = 50;
constexpr int start_up_idle_ticks = 100;
constexpr std::chrono::seconds start_up_cpu_limit{1};

void wait_for_the_end(window_thread& w, int status, std::chrono::nanoseconds cpu_at_ready)
{
    request_end(status);
    int ticks = 0;
    int asleep = 0;
    bool left_to_main = false;
    while (!w.stop.load()) {
        if (w.wake.wait(end_tick) || left_to_main)
            continue;
        bool now = false;
        if (start_up_done()) {
            now = ++ticks >= end_grace_ticks;
        } else {
            asleep = w.main.runnable() ? 0 : asleep + 1;
            now = asleep >= start_up_idle_ticks ||
                  w.main.cpu_time() - cpu_at_ready >= start_up_cpu_limit;
        }
        // Returns only when the main thread is ending the process already.
        if (now)
            left_to_main = !end_from_window_thread(status);
    }
}

// The window is up and shows the first page; serves it until window_close or an end.
void serve_window(window_thread& w, window_backend& b, std::uint64_t shown,
                  std::chrono::nanoseconds cpu_at_ready)
{
    cadence pace(b.refresh_period(), steady::now());
    recorded_page page;
    bool repaint = false;
    bool ahead = false;  // the backend has drawn shown ahead, and no present has shown it yet
    std::string why;
    while (!w.stop.load()) {
        // The flag is cleared only when nothing is pending (see window_thread::changed).
        bool dirty = repaint || ahead || visual_serial() != shown;
        if (!dirty && !pace.held()) {
            w.changed.store(false, std::memory_order_seq_cst);
            dirty = visual_serial() != shown;
        }
        const auto now = steady::now();
        auto timeout = std::chrono::nanoseconds::zero();
        if (dirty && pace.due(now)) {
            if (!ahead)
                shown = copy_visual_page(page);  // under the core's page lock, briefly
            const bool ok = b.present(page, why);
            present_count.store(b.presents(), std::memory_order_relaxed);
            if (!ok) {
                say(why);
                return wait_for_the_end(w, 1, cpu_at_ready);
            }
            repaint = ahead = false;
            pace.presented(now);
            // What the window system sent meanwhile is handled before the next present, also
            // when presents take longer than a refresh (a slow machine, a converting copy).
            if (!pace.late(steady::now()))
                continue;
        } else {
            if (dirty && !ahead && visual_serial() != shown) {
                ahead = b.draw_ahead([&]() -> recorded_page& {
                    shown = copy_visual_page(page);
                    return page;
                });
            }
            timeout = pace.timeout(dirty, now);
        }
        const window_event ev = b.wait(w.wake, timeout);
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

void serve(window_thread& w)
{
    prepare_window_thread();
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
        recorded_page page;
        w.changed.store(false);
        const std::uint64_t shown = copy_visual_page(page);
        if (!b->present(page, why)) {
            say(why);
            b.reset();
            report(w, start_state::failed);
            return;
        }
        present_count.store(b->presents(), std::memory_order_relaxed);
        cpu_at_ready = w.main.cpu_time();
        ready = true;
        report(w, start_state::ready);
        serve_window(w, *b, shown, cpu_at_ready);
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

}  // namespace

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
    window_thread* w = nullptr;
    try {
        w = new window_thread;
        w->caption = caption ? caption : "";
        if (!w->wake.open(why)) {
            say(why);
            delete w;
            return false;
        }
        // Every window-system call is made on this thread. macOS would need the window on the
        // process's main thread instead.
        w->thread = std::thread(serve, std::ref(*w));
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
        w->thread.join();
        delete w;
        return false;
    }
    current = w;
    return true;
}

void window_changed()
{
    window_thread* w = current;
    if (!w)
        return;
    // Only the first change since the window thread last looked needs to wake it (see
    // window_thread::changed).
    if (w->changed.exchange(true, std::memory_order_seq_cst))
        return;
    w->wake.signal();
}

void window_close()
{
    window_thread* w = current;
    if (!w)
        return;
    w->stop.store(true);
    w->wake.signal();
    w->thread.join();
    current = nullptr;
    delete w;
}

std::uint64_t window_presents() { return present_count.load(std::memory_order_relaxed); }

void select_backend(const char* name) { selected = name; }

}  // namespace bgi
