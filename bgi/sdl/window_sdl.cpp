// The window side of the BGI layer on SDL2: one window thread makes every SDL call, shows the
// core's visual page and handles the close button. The core reaches this file only through
// bgi/core/window_port.h, and this file the core only through bgi/core/core_port.h.
#include "bgi/sdl/window_sdl.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/window_port.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <pthread.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
  std::thread thread;
};

// The open window, if any. Touched by the main thread only. A plain pointer on purpose: when
// the window thread ends the process, exit's destructors must not meet a joinable std::thread
// or a mutex that thread still holds, so nothing here has a destructor that runs at exit.
window_thread* current = nullptr;

std::atomic<std::uint64_t> present_count{0};

// Xlib calls this when the connection to the X server breaks; it must not return (Xlib would
// exit by itself, printing several lines). One line, then the core freezes the main thread
// and exits.
int on_display_lost(Display*) {
  std::fputs("gfx: lost the connection to the X display\n", stderr);
  end_process(1);
}

void report(window_thread& w, start_state s) {
  {
    std::lock_guard<std::mutex> lock(w.m);
    w.state = s;
  }
  w.cv.notify_all();
}

bool stop_requested(window_thread& w) {
  std::lock_guard<std::mutex> lock(w.m);
  return w.stop;
}

// Only drivers that put a window on a real screen count. SDL falls back to "offscreen" and
// "dummy" when no display is reachable; an invisible window is a failure here, not a success.
bool start_sdl(bool& x11) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C keeps its default meaning
  // Wayland is tried only where a compositor can be: probing it without XDG_RUNTIME_DIR makes
  // libwayland print a line of its own.
  const auto set = [](const char* name) { const char* v = std::getenv(name); return v && *v; };
  const bool wayland = set("WAYLAND_DISPLAY") || set("XDG_RUNTIME_DIR");
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland" : "x11", SDL_HINT_OVERRIDE);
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
    // Xlib keeps one IO error handler per process; SDL has opened its display by now.
    XSetIOErrorHandler(on_display_lost);
    // SDL's default window framebuffer on X11 is an OpenGL texture, which without a GPU (Xvfb)
    // is a software rasterizer at several ms a present. The plain X11 image path is a fraction
    // of that. Read when the window surface is first made, so set before that.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  }
  // On Wayland SDL 2.26 has no plain framebuffer, so its default (a texture through a
  // renderer, normally the compositor's GPU) stays.
  return true;
}

std::chrono::nanoseconds refresh_period(SDL_Window* window) {
  SDL_DisplayMode mode{};
  int hz = 0;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) hz = mode.refresh_rate;
  if (hz <= 0) hz = 60;  // unknown: assume the common rate
  return std::chrono::nanoseconds(1'000'000'000LL / hz);
}

// Converts colour indices to the window surface's pixels and shows them. A whole page each
// time: the indices were copied out in one locked step, so a present never mixes two pages.
// No page lock is held here.
void show(SDL_Window* window, const std::vector<std::uint8_t>& page,
          std::vector<std::uint32_t>& rgb) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) {  // the next present tries again; say so once
    static bool told = false;
    if (!told) std::fprintf(stderr, "gfx: SDL_GetWindowSurface failed: %s\n", SDL_GetError());
    told = true;
    return;
  }
  const int w = surface->w < page_width ? surface->w : page_width;
  const int h = surface->h < page_height ? surface->h : page_height;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;

  // palette holds 0x00RRGGBB, which is SDL's RGB888 layout: copy straight in when the surface
  // uses it (it does on a 24-bit X visual), convert otherwise.
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = page.data() + static_cast<std::size_t>(y) * page_width;
    std::uint32_t* dst =
        direct ? reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                  static_cast<std::size_t>(y) * surface->pitch)
               : rgb.data() + static_cast<std::size_t>(y) * page_width;
    for (int x = 0; x < w; ++x) dst[x] = palette[src[x] & 15];
  }
  if (!direct) {
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, rgb.data(), page_width * 4,
                      surface->format->format, surface->pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window);
  present_count.fetch_add(1, std::memory_order_relaxed);
}

// The window is on screen before initgraph has returned, so a close can arrive before the
// program has checked graphresult and printed its start-up line. Such a close waits until the
// core sees the program's next graphics call, or until start_up_limit has passed should a
// program never make one; later closes act at once.
constexpr std::chrono::seconds start_up_limit{1};

// The user closed the window: the program ends here, with status 0. The core freezes the main
// thread's graphics calls before exit runs, whatever it is doing.
[[noreturn]] void close_window(steady::time_point ready_at) {
  while (!start_up_done() && steady::now() < ready_at + start_up_limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  end_process(0);
}

void serve(window_thread& w) {
  pthread_setname_np(pthread_self(), "gfx-window");
  bool x11 = false;
  if (!start_sdl(x11)) {
    report(w, start_state::failed);
    return;
  }
  // Not resizable: SDL then gives the window manager equal minimum and maximum sizes. At (0, 0)
  // with the default north-west gravity, a window manager puts its frame's corner there.
  SDL_Window* window =
      SDL_CreateWindow(w.caption.c_str(), 0, 0, page_width, page_height, SDL_WINDOW_SHOWN);
  if (!window) {
    std::fprintf(stderr, "gfx: SDL_CreateWindow failed: %s\n", SDL_GetError());
    SDL_Quit();
    report(w, start_state::failed);
    return;
  }

  std::vector<std::uint8_t> page(static_cast<std::size_t>(page_width) * page_height);
  std::vector<std::uint32_t> rgb(page.size());
  const auto period = refresh_period(window);

  w.changed.store(false);
  std::uint64_t shown = copy_visual_page(page.data());
  show(window, page, rgb);
  auto next_present = steady::now() + period;
  bool repaint = false;
  report(w, start_state::ready);
  const auto ready_at = steady::now();

  for (;;) {
    // Pump on every pass, also when no page arrives, so the window stays painted and closable.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) close_window(ready_at);
      if (event.type != SDL_WINDOWEVENT) continue;  // keys and clicks change nothing
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_window(ready_at);
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          repaint = true;
          break;
        default:
          break;
      }
    }
    if (stop_requested(w)) break;

    // While a present is due anyway, further changes need not wake this thread: the flag stays
    // set and window_changed returns at once, so a program flipping faster than the refresh
    // costs no wake-up per flip. Before waiting for a change, clear it and then read the serial
    // again, so a change made after that read is never lost.
    bool dirty = repaint || visual_serial() != shown;
    if (!dirty) {
      w.changed.store(false, std::memory_order_seq_cst);
      dirty = visual_serial() != shown;
    }
    auto now = steady::now();
    if (dirty && now >= next_present) {
      shown = copy_visual_page(page.data());  // under the core's page lock, briefly
      show(window, page, rgb);
      repaint = false;
      // Keep to the refresh cadence: a present that came late does not push the next one back,
      // yet two never fall into one refresh interval.
      next_present += period;
      if (next_present <= now) next_present = now + period;
      continue;
    }

    // Sleep until the next refresh if a present is due, otherwise until something changes,
    // but never longer than one refresh, so events keep being pumped.
    std::unique_lock<std::mutex> lock(w.m);
    if (dirty) {
      w.cv.wait_until(lock, next_present, [&] { return w.stop; });
    } else {
      w.cv.wait_until(lock, now + period, [&] { return w.stop || w.changed.load(); });
    }
  }

  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

bool window_open(const char* caption) {
  assert(!current && "window_open twice without window_close");
  auto* w = new window_thread;
  w->caption = caption ? caption : "";
  try {
    // Every SDL call, SDL_Init and SDL_Quit included, is made on this thread, which is what SDL
    // expects of video and event calls on X11 and Wayland. macOS would need the window on the
    // process's main thread instead.
    w->thread = std::thread(serve, std::ref(*w));
  } catch (const std::system_error& e) {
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

void window_changed() {
  window_thread* w = current;
  if (!w) return;
  // Only the first change since the window thread last looked needs to wake it. Taking the
  // mutex once, empty, orders this with its check-then-wait, so the wake-up cannot fall between.
  // The serial was bumped (sequentially consistent) before this exchange; the window thread
  // clears the flag before it reads the serial. In the one order of those four, either it
  // reads the new serial or this exchange sees the cleared flag and wakes it.
  if (w->changed.exchange(true, std::memory_order_seq_cst)) return;
  { std::lock_guard<std::mutex> lock(w->m); }
  w->cv.notify_one();
}

void window_close() {
  window_thread* w = current;
  if (!w) return;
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
