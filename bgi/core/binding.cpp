// The seam calls over the one process-wide call state, and the core's side of the ports
// (core_port.h, state_view.h). Only what the window reads takes the page lock: switching the
// visual page, and drawing on it. Drawing records calls; pixels are made when they are needed.
// The window is told about changes after the lock is released.
#include "gfx/graphics.h"

#include "bgi/core/call_state.h"
#include "bgi/core/codes.h"
#include "bgi/core/core_port.h"
#include "bgi/core/process.h"
#include "bgi/core/raster.h"
#include "bgi/core/state_view.h"
#include "bgi/core/window_port.h"
#include "bgi/pause/pause.h"

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace bgi;

namespace {

using lock_guard = std::lock_guard<std::mutex>;

bool valid_page(int p) { return p >= 0 && p < page_count; }

// Caller holds the lock. Returns whether the window should hear of the change. The bump is
// sequentially consistent, as the window side's wake needs (bgi/core/core_port.h).
bool mark_visible_change(call_state& s)
{
    s.serial.fetch_add(1, std::memory_order_seq_cst);
    return s.window_open;
}

// Runs draw on the active page. A page that is not visual is the main thread's alone, so
// drawing on it needs no lock and no word to the window. Drawing on the visual page takes the
// lock, bumps the serial and tells the window once the lock is released.
template <class Draw>
void draw_call(Draw&& draw)
{
    call_state& s = state();
    recorded_page& page = s.pages[static_cast<std::size_t>(s.active)];
    if (s.active != s.visual) {
        draw(page);
        return;
    }
    bool tell = false;
    {
        lock_guard hold(s.lock);
        draw(page);
        tell = mark_visible_change(s);
    }
    if (tell)
        window_changed();
}

// Ending the process while the window lives. Two threads may try at once: the main thread,
// acting on the window's request or through an exit of the program's own (get_angle's status
// 1), and the window thread's own end (end_from_window_thread). Two exits must never run at
// the same time: the first to set ending ends the process, the other waits for it.
std::atomic<bool> ending{false};
thread_local bool this_thread_ends = false;
bool exit_hook_registered = false;  // main thread only

[[noreturn]] void wait_for_the_end()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Runs inside every exit after the first window opened. An exit on the main thread claims the
// end, so the window thread's own end, should it come now, leaves it alone. If the window
// thread was first, its end is running already and takes the process with it at once.
void on_exit()
{
    if (this_thread_ends || !ending.exchange(true)) {
        this_thread_ends = true;
        return;
    }
    wait_for_the_end();
}

// Marks the window closed under the lock, then closes it, if it was open, with the lock
// released: the window thread may be copying a page until it stops.
void close_window(call_state& s)
{
    bool was_open;
    {
        lock_guard hold(s.lock);
        was_open = s.window_open;
        s.window_open = false;
    }
    if (was_open)
        window_close();
}

// The main thread's end on the window's request: the window closed (its thread joined), then
// the standard exit.
[[noreturn]] void end_on_request(call_state& s)
{
    int status = s.end_request.load(std::memory_order_acquire);
    if (ending.exchange(true))
        wait_for_the_end();
    this_thread_ends = true;
    close_window(s);
    int errnum = 0;
    if (standard_output_failed(errnum) && status == 0) {
        report_standard_output_error(errnum);
        status = 1;
    }
    std::exit(status);
}

// Whether the next graphics call has anything to note: the start-up, or an end the window asked
// for. Every graphics call reads this flag and, almost always, nothing else.
std::atomic<bool> note_due{true};

void note_what_is_due()
{
    call_state& s = state();
    // Cleared before the checks, both sequentially consistent like request_end's two stores: a
    // request made meanwhile is either seen below or sets the flag again for the next call.
    note_due.store(false, std::memory_order_seq_cst);
    if (!s.started.load(std::memory_order_relaxed)) {
        note_standard_output();
        s.started.store(true, std::memory_order_release);
    }
    if (s.end_request.load(std::memory_order_seq_cst) >= 0)
        end_on_request(s);
}

// Every graphics call but initgraph and graphresult starts here. By the time the program makes
// one after initgraph, it has checked the outcome and printed what it prints at start-up: the
// window's request to end is acted on from then on.
inline void note_started()
{
    if (note_due.load(std::memory_order_relaxed))
        note_what_is_due();
}

}  // namespace

// The path is ignored: nothing is ever loaded. DETECT, or VGA with VGAHI, opens the window
// (or, when it is already open, starts over on it); any other driver or mode is refused with
// its code and changes nothing. On failure *graphdriver and *graphmode are left as they were.
void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/)
{
    call_state& s = state();
    int status = grOk;
    if (graphdriver == nullptr)
        status = gr_error;
    else if (*graphdriver != DETECT && *graphdriver != driver_vga)
        status = gr_invalid_driver;
    else if (*graphdriver == driver_vga && (graphmode == nullptr || *graphmode != mode_vga_hi))
        status = gr_invalid_mode;
    if (status != grOk) {
        lock_guard hold(s.lock);
        s.result = status;
        return;
    }

    bool already_open;
    s.started.store(false, std::memory_order_relaxed);
    note_due.store(true, std::memory_order_relaxed);
    {
        lock_guard hold(s.lock);
        s.reset_defaults();
        already_open = s.window_open;
    }
    if (!already_open && !exit_hook_registered)
        exit_hook_registered = std::atexit(on_exit) == 0;
    // Not under the lock: the window thread copies the visual page while it starts.
    const bool opened = already_open || window_open("Windows BGI");
    {
        lock_guard hold(s.lock);
        s.window_open = opened;
        s.result = opened ? grOk : gr_not_detected;
    }
    if (!opened)
        return;
    if (already_open)
        window_changed();
    *graphdriver = driver_vga;
    if (graphmode != nullptr)
        *graphmode = mode_vga_hi;
}

int graphresult()
{
    call_state& s = state();
    lock_guard hold(s.lock);
    const int r = s.result;
    s.result = grOk;
    return r;
}

// There is one window, so any selector closes it. A second call does nothing.
void closegraph(int /*wid*/)
{
    note_started();
    close_window(state());
}

int getmaxx()
{
    note_started();
    return page_width - 1;
}

int getmaxy()
{
    note_started();
    return page_height - 1;
}

// Page numbers outside 0..3 are ignored, and graphresult() then reports gr_error. The window
// never reads the active page number, so this takes no lock.
void setactivepage(int page)
{
    note_started();
    call_state& s = state();
    if (!valid_page(page)) {
        s.result = gr_error;
        return;
    }
    s.active = page;
}

void setvisualpage(int page)
{
    note_started();
    call_state& s = state();
    bool tell = false;
    {
        lock_guard hold(s.lock);
        if (!valid_page(page)) {
            s.result = gr_error;
            return;
        }
        s.visual = page;
        tell = mark_visible_change(s);
    }
    if (tell)
        window_changed();
}

void clearviewport()
{
    note_started();
    draw_call([](recorded_page& p) { clear(p); });
}

// The viewport is always the whole surface here, so coordinates need no offset. The call is
// recorded, and drawn only when its page's pixels are needed (recorded_page.h).
void line(int x1, int y1, int x2, int y2)
{
    note_started();
    draw_call([=](recorded_page& p) {
        record(p, {page_call::kind::line, colour_white, x1, y1, x2, y2, 0});
    });
}

// Any angles and radius are accepted; arc.h says which pixels they give.
void arc(int x, int y, int stangle, int endangle, int radius)
{
    note_started();
    draw_call([=](recorded_page& p) {
        record(p, {page_call::kind::arc, colour_white, x, y, stangle, endangle, radius});
    });
}

// Sleeps without the lock, so the window thread keeps presenting meanwhile. While the window
// cannot be seen, nobody would see the frames, so it then waits until it can again (or the
// window asks for the end, acted on here) and the animation goes on from where it was.
void delay(int ms)
{
    note_started();
    pause_ms(ms);
    call_state& s = state();
    if (s.window_hidden.load(std::memory_order_relaxed)) {
        {
            std::unique_lock<std::mutex> hold(s.hidden_lock);
            s.seen_again.wait(hold, [&s] {
                return !s.window_hidden.load(std::memory_order_relaxed) ||
                       s.end_request.load(std::memory_order_seq_cst) >= 0;
            });
        }
        note_started();
    }
}

namespace bgi {

std::uint64_t copy_visual_page(std::uint8_t* out)
{
    call_state& s = state();
    lock_guard hold(s.lock);
    render(s.pages[static_cast<std::size_t>(s.visual)],
           surface{out, page_width, page_height, page_width});
    return s.serial.load(std::memory_order_relaxed);
}

std::uint64_t copy_visual_page(recorded_page& out)
{
    call_state& s = state();
    lock_guard hold(s.lock);
    copy(s.pages[static_cast<std::size_t>(s.visual)], out);
    return s.serial.load(std::memory_order_relaxed);
}

// Sequentially consistent, as the window side's wake needs (core_port.h).
std::uint64_t visual_serial() { return state().serial.load(std::memory_order_seq_cst); }

bool start_up_done() { return state().started.load(std::memory_order_acquire); }

void request_end(int status)
{
    call_state& s = state();
    int none = -1;
    s.end_request.compare_exchange_strong(none, status & 0xFF, std::memory_order_seq_cst);
    note_due.store(true, std::memory_order_seq_cst);
    // A delay waiting for the window to be seen again acts on it now.
    {
        lock_guard hold(s.hidden_lock);
    }
    s.seen_again.notify_all();
}

void set_window_visible(bool visible)
{
    call_state& s = state();
    {
        lock_guard hold(s.hidden_lock);
        s.window_hidden.store(!visible, std::memory_order_relaxed);
    }
    if (visible)
        s.seen_again.notify_all();
}

bool end_from_window_thread(int status)
{
    if (ending.exchange(true))
        return false;
    this_thread_ends = true;
    int errnum = 0;
    if (standard_output_failed(errnum) && status == 0) {
        report_standard_output_error(errnum);
        status = 1;
    }
    std::_Exit(status);
}

namespace inspect {

int active_page()
{
    call_state& s = state();
    lock_guard hold(s.lock);
    return s.active;
}

int visual_page()
{
    call_state& s = state();
    lock_guard hold(s.lock);
    return s.visual;
}

// The page's calls are drawn into its pixels first, under the lock: the page may be visual.
const std::uint8_t* page(int p)
{
    assert(valid_page(p));
    call_state& s = state();
    lock_guard hold(s.lock);
    recorded_page& page = s.pages[static_cast<std::size_t>(p)];
    flatten(page);
    return page.pixels.data();
}

void copy_page(int p, std::uint8_t* out)
{
    assert(valid_page(p));
    call_state& s = state();
    lock_guard hold(s.lock);
    render(s.pages[static_cast<std::size_t>(p)], surface{out, page_width, page_height, page_width});
}

}  // namespace inspect

}  // namespace bgi
