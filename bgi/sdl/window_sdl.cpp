// The window side of the BGI layer on SDL2: one window thread makes every SDL call, shows the
// core's visual page and handles the close button. The core reaches this file only through
// bgi/core/window_port.h, and this file the core only through bgi/core/core_port.h.
#include "bgi/sdl/window_sdl.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/process.h"
#include "bgi/core/window_port.h"
#include "bgi/sdl/x_image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

enum class start_state { starting, ready, failed };

// Shared between the main thread (window_open, window_changed, window_close) and the window
// thread. Everything but the atomics is guarded by m.
struct window_thread {
    std::mutex m;
    std::condition_variable cv;  // wakes the window thread, and window_open once started
    start_state state = start_state::starting;
    bool stop = false;
    // Set by window_changed; cleared by the window thread only before it waits for a change,
    // and then before it reads the serial, so a change made after that read is never lost.
    // Every access is sequentially consistent, as the serial's are (bgi/core/core_port.h).
    std::atomic<bool> changed{false};
    std::string caption;
    // The main thread, which a close during start-up watches (close_window). Set before the
    // window thread starts.
    pid_t main_tid = 0;
    clockid_t main_cpu_clock{};
    bool have_main_cpu_clock = false;
    std::thread thread;
};

// The open window, if any. Touched by the main thread only. A plain pointer on purpose: when
// the window thread ends the process, exit's destructors must not meet a joinable std::thread
// or a mutex that thread still holds, so nothing here has a destructor that runs at exit.
window_thread* current = nullptr;

std::atomic<std::uint64_t> present_count{0};

// Xlib calls this when the connection to the X server breaks; it must not return (Xlib would
// exit by itself, printing several lines). One line, then the core freezes the main thread
// and exits. Installed before SDL opens its display, so it covers SDL's first requests too.
int on_display_lost(Display*)
{
    std::fputs("gfx: lost the connection to the X display\n", stderr);
    end_process(1);
}

// Whether the window is up (the window thread has reported ready). Only the window thread,
// which makes every X call and so receives every X error, reads and writes these.
bool window_ready = false;
char start_error[256];  // the first X error of the start, if any ("" if none)

// Xlib calls this for an X protocol error on the window's connection, for instance when
// another client has destroyed the window. Before the window is up, the error is kept and the
// start fails (initgraph reports it); once it is up there is no window to go on with: one line,
// then the layer's exit path, where Xlib's default handler would print six lines and exit on
// its own. SDL installs its own handler in SDL_Init, so this one is set after that.
int on_x_error(Display* display, XErrorEvent* e)
{
    char text[96] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    char number[16];
    std::snprintf(number, sizeof number, "%d", e->request_code);
    char request[64] = "";
    XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
    char line[sizeof start_error];
    if (request[0] != '\0') {
        std::snprintf(line, sizeof line, "X error %s on %s", text, request);
    } else {
        std::snprintf(line, sizeof line, "X error %s on request %d.%d", text, e->request_code,
                      e->minor_code);
    }
    if (!window_ready) {
        if (start_error[0] == '\0')
            std::memcpy(start_error, line, sizeof line);
        return 0;
    }
    std::fprintf(stderr, "gfx: %s\n", line);
    end_process(1);
}

void report(window_thread& w, start_state s)
{
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.state = s;
    }
    w.cv.notify_all();
}

bool stop_requested(window_thread& w)
{
    std::lock_guard<std::mutex> lock(w.m);
    return w.stop;
}

// Only drivers that put a window on a real screen count. SDL falls back to "offscreen" and
// "dummy" when no display is reachable; an invisible window is a failure here, not a success.
bool start_sdl(bool& x11)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C keeps its default meaning
    // Wayland is tried only where a compositor can be: probing it without XDG_RUNTIME_DIR makes
    // libwayland print a line of its own.
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const bool wayland = set("WAYLAND_DISPLAY") || set("XDG_RUNTIME_DIR");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland" : "x11",
                            SDL_HINT_OVERRIDE);
    // Xlib keeps one IO error handler per process, and SDL_Init already talks to the server.
    XSetIOErrorHandler(on_display_lost);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gfx: SDL_Init failed: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    x11 = driver && std::strcmp(driver, "x11") == 0;
    if (!x11 && !(driver && std::strcmp(driver, "wayland") == 0)) {
        std::fprintf(stderr, "gfx: SDL_Init failed: no display (video driver %s)\n",
                     driver ? driver : "none");
        SDL_Quit();
        return false;
    }
    if (x11) {
        XSetErrorHandler(on_x_error);
        // SDL's default window framebuffer on X11 is an OpenGL texture, which without a GPU (Xvfb)
        // is a software rasterizer at several ms a present. The plain X11 image path is a fraction
        // of that. Read when the window surface is first made, so set before that.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    }
    // On Wayland SDL 2.26 has no plain framebuffer, so its default (a texture through a
    // renderer, normally the compositor's GPU) stays.
    return true;
}

std::chrono::nanoseconds refresh_period(SDL_Window* window)
{
    SDL_DisplayMode mode{};
    int hz = 0;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
        hz = mode.refresh_rate;
    if (hz <= 0)
        hz = 60;  // unknown: assume the common rate
    return std::chrono::nanoseconds(1'000'000'000LL / hz);
}

// How pages reach the screen: SDL's window surface where SDL can make one, else XPutImage
// through x_image (set by first_present). next is the visual page as copied for the coming
// present; shown is what the last present drew, into drawn_on (the surface's pixels or rgb),
// which still shows it unless SDL has made the surface anew since.
struct presenter {
    SDL_Window* window = nullptr;
    std::unique_ptr<x_image> x;
    std::vector<std::uint32_t> rgb;
    recorded_page shown;
    recorded_page next;
    const void* drawn_on = nullptr;
    bool prepared = false;  // our image holds shown, which no put has sent yet (prepare)
};

// Brings the picture out to next: only what changed when it still shows shown, whole otherwise.
void draw_next(presenter& p, const rgb_surface& out)
{
    if (p.drawn_on == out.pixels)
        redraw(p.shown, p.next, out);
    else
        render(p.next, out);
    p.drawn_on = out.pixels;
    std::swap(p.shown, p.next);
}

// draw_next into our image, where it is drawn on directly (x_image::direct).
void draw_into_image(presenter& p)
{
    draw_next(p, rgb_surface{p.x->pixels(), page_width, page_height, p.x->stride()});
}

// Draws the copied visual page (next) into the screen's pixels and shows it, or only shows it
// when prepare has drawn it already. A whole page each time: it was copied out in one locked
// step, so a present never mixes two pages. No page lock is held here. False if nothing was
// shown; quiet says whether to keep the reason to SDL's error (the first present reports it
// itself), otherwise it is told once.
bool show(presenter& p, bool quiet = false)
{
    static bool told = false;
    const auto tell = [&](const char* what) {
        if (!quiet && !told)
            std::fprintf(stderr, "gfx: %s failed: %s\n", what, SDL_GetError());
        told = told || !quiet;
        return false;
    };
    if (p.x) {
        if (p.x->direct()) {
            if (!p.prepared) {
                p.x->wait_until_read();
                draw_into_image(p);
            }
            p.prepared = false;
            p.x->put();
        } else {
            draw_next(p, rgb_surface{p.rgb.data(), page_width, page_height, page_width});
            p.x->put(p.rgb.data(), page_width);
        }
        present_count.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);
    if (!surface)
        return tell("SDL_GetWindowSurface");  // the next present tries again
    const int w = surface->w < page_width ? surface->w : page_width;
    const int h = surface->h < page_height ? surface->h : page_height;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return tell("SDL_LockSurface");

    // The core draws 0x00RRGGBB, which is SDL's RGB888 layout: straight into the surface when it
    // uses that (it does on a 24-bit X visual), into rgb and then converted otherwise.
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->pitch % 4 == 0;
    draw_next(p, direct ? rgb_surface{static_cast<std::uint32_t*>(surface->pixels), w, h,
                                      surface->pitch / 4}
                        : rgb_surface{p.rgb.data(), w, h, page_width});
    if (!direct) {
        SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, p.rgb.data(), page_width * 4,
                          surface->format->format, surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (SDL_UpdateWindowSurface(p.window) != 0)
        return tell("SDL_UpdateWindowSurface");
    present_count.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Draws the visual page into our image as soon as the server has read the last put (with shared
// memory, when its completion has come back, some 0.2 ms after the put), and the next present
// then only puts it. Drawn then, the thread has been idle for no more than that; drawn when the
// present is due, after a whole refresh asleep, the same drawing takes three times as long on a
// machine whose caches go cold while a CPU idles (bench/raster_bench's redraw after a sleep).
// The price: while the program keeps flipping, a page reaches the screen one refresh later.
// shown is the serial of what the image holds; nothing is drawn when it is the visual page's.
void prepare(presenter& p, std::uint64_t& shown)
{
    if (p.prepared || !p.x || !p.x->direct() || !p.x->read() || visual_serial() == shown)
        return;
    shown = copy_visual_page(p.next);  // under the core's page lock, briefly
    draw_into_image(p);
    p.prepared = true;
}

// The first present decides how pages reach the screen, and whether they can: a window that
// shows nothing is a failed start, not a black success. On X, visuals whose pixels are
// 0x00RRGGBB (depth 24) get our own image, drawn on directly and shared with the server where
// it can be: SDL's window surface would add a round trip to the server at every present. The
// other visuals go to SDL's window surface where SDL has a pixel format for them (depth 15,
// 16), else to our image with a converting copy (depth 30). Elsewhere (Wayland) SDL's surface
// is the only way. On failure why is one line.
bool first_present(presenter& p, Display* display, unsigned long xwindow, std::string& why)
{
    std::unique_ptr<x_image> x;
    std::string x_why;
    if (display) {
        x = std::make_unique<x_image>();
        if (!x->open(display, xwindow, page_width, page_height, x_why))
            x.reset();
    }
    if (!(x && x->direct())) {
        if (SDL_GetWindowSurface(p.window)) {
            x.reset();
            if (!show(p, true)) {
                why = std::string("cannot show the window: ") + SDL_GetError();
                return false;
            }
        } else if (!x) {
            why = display ? "cannot show the window: SDL has no surface for it (" +
                                std::string(SDL_GetError()) + ") and " + x_why
                          : std::string("cannot show the window: SDL_GetWindowSurface failed: ") +
                                SDL_GetError();
            return false;
        }
    }
    if (x) {
        p.x = std::move(x);
        show(p);
    }
    if (display) {
        // Errors of the first present (and of the window's creation) arrive by now.
        XSync(display, False);
        if (start_error[0] != '\0') {
            why = start_error;
            return false;
        }
    }
    return true;
}

// The window is on screen before initgraph has returned, so a close can arrive before the
// program has checked graphresult and printed its start-up line. Such a close waits until the
// core sees the program's next graphics call. A program that never makes one must still be
// closable, yet a live one that is merely slow to get there (starved of CPU by other work, say)
// must not lose its line; so the wait ends early only once the main thread has run for
// start_up_cpu_limit of its own CPU time since the window was up, or has been asleep (blocked,
// not waiting for a CPU) for start_up_idle_limit in a row. A starved thread is runnable all the
// while and gets almost no CPU, so it reaches neither. Later closes act at once.
constexpr std::chrono::seconds start_up_cpu_limit{1};
constexpr std::chrono::seconds start_up_idle_limit{1};

std::chrono::nanoseconds cpu_time(const window_thread& w)
{
    timespec t{};
    if (!w.have_main_cpu_clock || clock_gettime(w.main_cpu_clock, &t) != 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Whether the main thread is running or waiting for a CPU (state R in /proc); false when it
// sleeps or blocks, or when that cannot be read.
bool main_thread_runnable(const window_thread& w)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(w.main_tid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    // "tid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
    const char* paren = std::strrchr(buf, ')');
    return paren && paren[1] == ' ' && paren[2] == 'R';
}

// The user closed the window: the program ends here, with status 0. The core freezes the main
// thread's graphics calls before exit runs, whatever it is doing.
[[noreturn]] void close_window(const window_thread& w, std::chrono::nanoseconds cpu_at_ready)
{
    steady::time_point asleep_since{};
    bool asleep = false;
    while (!start_up_done() && cpu_time(w) - cpu_at_ready < start_up_cpu_limit) {
        if (main_thread_runnable(w)) {
            asleep = false;
        } else if (!asleep) {
            asleep = true;
            asleep_since = steady::now();
        } else if (steady::now() - asleep_since >= start_up_idle_limit) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    end_process(0);
}

// Reads what the server has sent into Xlib's queue, takes our presents' completions off it and
// says whether any other event is left there.
bool events_read(Display* display, x_image* image)
{
    XEventsQueued(display, QueuedAfterReading);
    if (image)
        image->take_completions();
    return XEventsQueued(display, QueuedAlready) > 0;
}

// Sleeps until due, when the next present is. On X it sleeps on the display connection itself,
// so an event (a close, say) ends the sleep at once and is pumped then, not at the next present.
// What wakes it may be only the completion of the last present, which our image takes off the
// queue here; then the next picture is prepared and it sleeps on. Anything else returns for the
// pump. A connection that keeps waking it with nothing to show for it is given up until the
// next present (polls_left), so nothing can make the thread spin. A stop (window_close) is seen
// when the sleep ends, within one refresh. True if it slept on the connection until due and
// nothing came but completions: then there is nothing to pump.
bool sleep_until_due(window_thread& w, Display* display, presenter& p, std::uint64_t& shown,
                     int& polls_left, steady::time_point due)
{
    while (display && polls_left > 0) {
        --polls_left;
        if (XEventsQueued(display, QueuedAlready) > 0)
            return false;  // read already, by the last present or the last pass here
        prepare(p, shown);
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - steady::now());
        if (left.count() <= 0)
            return false;
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        const int ready = ppoll(&connection, 1, &timeout, nullptr);
        if (ready == 0)
            return true;  // due, and the connection stayed quiet
        if (ready < 0 || events_read(display, p.x.get()))
            return false;  // an event: pump it (or a signal)
    }
    std::unique_lock<std::mutex> lock(w.m);
    w.cv.wait_until(lock, due, [&] { return w.stop; });
    return false;
}

// Whether SDL has events to pump: on X, whether the server has sent anything but the
// completions of our presents, which are taken off the queue here. SDL's pump costs several
// system calls even when there is nothing to read. Elsewhere, always.
bool events_waiting(Display* display, x_image* image)
{
    if (!display)
        return true;
    if (XEventsQueued(display, QueuedAlready) == 0) {
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        if (poll(&connection, 1, 0) <= 0)
            return false;
    }
    return events_read(display, image);
}

// How often a sleep between two presents may wait on the display connection (sleep_until_due).
constexpr int polls_between_presents = 8;

// What the window thread opened, closed again when a start fails (by an error or an exception)
// so that nothing is left running. Once the window is up, the process ends before this would.
struct sdl_session {
    bool initialised = false;
    SDL_Window* window = nullptr;
    presenter present;  // destroyed first: its X image lives on SDL's display connection
    ~sdl_session()
    {
        present.x.reset();
        if (window)
            SDL_DestroyWindow(window);
        if (initialised)
            SDL_Quit();
    }
};

void serve_window(window_thread& w, sdl_session& sdl)
{
    bool x11 = false;
    if (!start_sdl(x11)) {
        report(w, start_state::failed);
        return;
    }
    sdl.initialised = true;
    start_error[0] = '\0';
    // Not resizable: SDL then gives the window manager equal minimum and maximum sizes. At (0, 0)
    // with the default north-west gravity, a window manager puts its frame's corner there.
    SDL_Window* window =
        SDL_CreateWindow(w.caption.c_str(), 0, 0, page_width, page_height, SDL_WINDOW_SHOWN);
    if (!window) {
        std::fprintf(stderr, "gfx: SDL_CreateWindow failed: %s\n", SDL_GetError());
        report(w, start_state::failed);
        return;
    }
    sdl.window = window;
    Display* display = nullptr;
    unsigned long xwindow = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (x11 && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        display = info.info.x11.display;
        xwindow = info.info.x11.window;
    }

    presenter& p = sdl.present;
    p.window = window;
    p.rgb.resize(page_bytes);
    const auto period = refresh_period(window);

    w.changed.store(false);
    std::uint64_t shown = copy_visual_page(p.next);
    std::string why;
    if (!first_present(p, display, xwindow, why)) {
        std::fprintf(stderr, "gfx: %s\n", why.c_str());
        report(w, start_state::failed);
        return;
    }
    auto next_present = steady::now() + period;
    int polls_left = polls_between_presents;
    bool quiet = false;  // the last sleep saw nothing on the connection to pump
    bool repaint = false;
    window_ready = true;
    const auto cpu_at_ready = cpu_time(w);
    report(w, start_state::ready);

    for (;;) {
        // Pump on every pass, also when no page arrives, so the window stays painted and closable;
        // on X only when the server has sent something but completions. Once begun, SDL's queue
        // is emptied: one X event can make several of SDL's.
        SDL_Event event;
        const bool pump = !quiet && events_waiting(display, p.x.get());
        quiet = false;
        while (pump && SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT)
                close_window(w, cpu_at_ready);
            if (event.type != SDL_WINDOWEVENT)
                continue;  // keys and clicks change nothing
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: close_window(w, cpu_at_ready);
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                p.drawn_on = nullptr;  // SDL makes a new surface, which shows nothing yet
                repaint = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESTORED: repaint = true; break;
            default: break;
            }
        }
        if (stop_requested(w))
            break;

        // Nothing can be shown before the next refresh, so until then sleep whatever changes
        // meanwhile. The changed flag is left set, so the program's flips meanwhile do not wake
        // this thread: only the refresh and the server do (sleep_until_due takes a present's
        // completion, prepares the next picture and sleeps on; other events are pumped as they
        // come).
        auto now = steady::now();
        if (now < next_present) {
            quiet = sleep_until_due(w, display, p, shown, polls_left, next_present);
            continue;
        }
        // A prepared picture goes out as it is, even if the program has flipped since. Before
        // waiting for a change, clear the flag and then read the serial again, so a change made
        // after that read is never lost.
        bool dirty = repaint || p.prepared || visual_serial() != shown;
        if (!dirty) {
            w.changed.store(false, std::memory_order_seq_cst);
            dirty = visual_serial() != shown;
        }
        if (dirty) {
            if (!p.prepared)
                shown = copy_visual_page(p.next);  // under the core's page lock, briefly
            show(p);
            repaint = false;
            // Keep to the refresh cadence: a present that came late does not push the next one
            // back, yet two never fall into one refresh interval.
            next_present += period;
            if (next_present <= now)
                next_present = now + period;
            polls_left = polls_between_presents;
            continue;
        }
        // Wait for a change, but never longer than one refresh, so events keep being pumped.
        std::unique_lock<std::mutex> lock(w.m);
        w.cv.wait_until(lock, now + period, [&] { return w.stop || w.changed.load(); });
    }
    window_ready = false;
}

void serve(window_thread& w)
{
    // A write to an X server that has gone away raises SIGPIPE, which would end the process
    // without a word. Blocked on this thread, the write fails instead and Xlib calls
    // on_display_lost. On this thread only: the program's own standard output keeps SIGPIPE's
    // usual meaning. SIGPIPE from a write goes to the thread that wrote.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    pthread_setname_np(pthread_self(), "gfx-window");
    // Nothing may throw across the thread: an allocation that fails while the window opens is a
    // failed start, and after that there is no window to go on with.
    const char* failure = nullptr;
    try {
        sdl_session sdl;
        serve_window(w, sdl);
        return;
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    std::fprintf(stderr, "gfx: window thread: %s\n", failure);
    if (window_ready)
        end_process(1);
    report(w, start_state::failed);
}

// Xlib does not survive every failed allocation while it starts (it crashes in its locale
// set-up or fails an assertion), so the window is not even tried when an address-space limit
// (ulimit -v) leaves less room than a start needs. Measured: a start needs about 18 MiB
// beyond what the program holds at initgraph (8 of them the window thread's stack), and Xlib
// crashed with up to 13.5 MiB left; the failures between are caught and reported.
constexpr unsigned long long start_room = 16ull << 20;

bool enough_room_for_a_window()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    unsigned long long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    if (left >= start_room)
        return true;
    std::fprintf(stderr,
                 "gfx: not enough memory for a window: the address-space limit leaves %llu KiB, "
                 "a window needs %llu\n",
                 left >> 10, start_room >> 10);
    return false;
}

}  // namespace

bool window_open(const char* caption)
{
    assert(!current && "window_open twice without window_close");
    // Before any connection is opened: a closed standard descriptor would be handed to the X
    // connection, and the program's output (or SDL's messages) would go into the X protocol.
    if (!open_standard_descriptors()) {
        std::fputs("gfx: a standard descriptor is closed and /dev/null cannot be opened\n", stderr);
        return false;
    }
    if (!enough_room_for_a_window())
        return false;
    // SDL 2.26 prefers a DirectColor visual where the server has one and fills its colour map
    // with ramps that, at depth 16, show black as #080008; a TrueColor visual needs no map and
    // shows the palette as it is. SDL reads this from the environment; set here, before the
    // window thread exists, so no thread of ours reads the environment meanwhile. A value the
    // user gave stays.
    setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 0);
    window_thread* w = nullptr;
    try {
        w = new window_thread;
        w->caption = caption ? caption : "";
        w->main_tid = gettid();
        w->have_main_cpu_clock = pthread_getcpuclockid(pthread_self(), &w->main_cpu_clock) == 0;
        // Every SDL call, SDL_Init and SDL_Quit included, is made on this thread, which is what SDL
        // expects of video and event calls on X11 and Wayland. macOS would need the window on the
        // process's main thread instead.
        w->thread = std::thread(serve, std::ref(*w));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gfx: cannot start the window thread: %s\n", e.what());
        delete w;
        return false;
    }
    start_state state;
    {
        std::unique_lock<std::mutex> lock(w->m);
        w->cv.wait(lock, [&] { return w->state != start_state::starting; });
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
    // Only the first change since the window thread last looked needs to wake it. Taking the
    // mutex once, empty, orders this with its check-then-wait, so the wake-up cannot fall between.
    // The serial was bumped (sequentially consistent) before this exchange; the window thread
    // clears the flag before it reads the serial. In the one order of those four, either it
    // reads the new serial or this exchange sees the cleared flag and wakes it.
    if (w->changed.exchange(true, std::memory_order_seq_cst))
        return;
    {
        std::lock_guard<std::mutex> lock(w->m);
    }
    w->cv.notify_one();
}

void window_close()
{
    window_thread* w = current;
    if (!w)
        return;
    {
        std::lock_guard<std::mutex> lock(w->m);
        w->stop = true;
    }
    w->cv.notify_one();
    w->thread.join();
    current = nullptr;
    delete w;
}

std::uint64_t window_presents() { return present_count.load(std::memory_order_relaxed); }

}  // namespace bgi

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads for screensaver inhibition and input methods, loses a small buffer
// on its own (even after SDL_Quit). Not ours to fix; keep LeakSanitizer quiet about it in every
// program that links this window.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
// And without the table of suppressions used: standard error is part of the behaviour.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
