// Drives the Wayland backend the way the window thread does, for the tests against real
// compositors: opens the window, presents pages drawn with the core's own recording and raster,
// waits on the connection and a wake another thread signals as a drawing program would, and
// exits 0 on a close or 1 with one "gfx: " line when the window cannot go on.
//   wayland_driver [--fallback] show <file>     one known picture, its pixels written to <file>
//   wayland_driver [--fallback] animate <n> <file>  n moving pictures, one a frame callback,
//                                               then the last one stays; its pixels to <file>
//   wayland_driver [--fallback] run             moving pictures for as long as it runs
// Prints "ready" once the last picture has gone out (show, animate) or the first (run), and
// "presents <n>" to standard output whenever it gets SIGUSR1. --fallback tells the backend an
// X server is reachable too.
#include "bgi/core/recorded_page.h"
#include "bgi/wayland/window_wayland.h"
#include "bgi/window/waker.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// libdecor's plugin draws its title with cairo and pango, whose fontconfig caches live until
// the process ends.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

using namespace bgi;

std::atomic<bool> report_asked{false};
extern "C" void ask_report(int) { report_asked = true; }

void draw(recorded_page& p, int x1, int y1, int x2, int y2)
{
    record(p, {page_call::kind::line, colour_white, x1, y1, x2, y2, 0});
}

void ring(recorded_page& p, int cx, int cy, int start, int end, int r)
{
    record(p, {page_call::kind::arc, colour_white, cx, cy, start, end, r});
}

// A white outline round the page, so the tests can find the window wherever it is placed.
void frame(recorded_page& p)
{
    draw(p, 0, 0, 639, 0);
    draw(p, 639, 0, 639, 479);
    draw(p, 639, 479, 0, 479);
    draw(p, 0, 479, 0, 0);
}

// A picture touching every edge: the outline, slanted lines, arcs round the centre.
recorded_page known_picture()
{
    recorded_page p;
    frame(p);
    for (int y = 20; y < 480; y += 37)
        draw(p, 10, y, 629, y + 3);
    for (int r = 5; r < 200; r += 23)
        ring(p, 320, 240, 30, 300, r);
    return p;
}

// Frame k of an animation: seventy small stars that fall and turn as k grows, wrapping round,
// inside the outline.
recorded_page moving_picture(int k)
{
    recorded_page p;
    frame(p);
    for (int i = 0; i < 70; ++i) {
        const int cx = (i * 97 + k * 3) % 600 + 20;
        const int cy = (i * 53 + k) % 440 + 20;
        const int r = 8 + i % 9;
        for (int ray = 0; ray < 6; ++ray) {
            const int turn = (ray * 60 + k * 5 + i * 11) % 360;
            const int dx = static_cast<int>(r * std::cos(turn * 3.14159265 / 180));
            const int dy = static_cast<int>(r * std::sin(turn * 3.14159265 / 180));
            draw(p, cx, cy, cx + dx, cy + dy);
        }
        ring(p, cx, cy, 0, 360, 2);
    }
    return p;
}

bool dump(const recorded_page& p, const std::string& path)
{
    std::vector<std::uint32_t> px(page_bytes);
    render(p, rgb_surface{px.data(), page_width, page_height, page_width});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(px.data()),
              static_cast<std::streamsize>(px.size() * sizeof px[0]));
    return static_cast<bool>(out);
}

int usage()
{
    std::fprintf(stderr, "usage: wayland_driver [--fallback] show <file> | animate <n> <file> | "
                         "run\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool fallback = false;
    if (!args.empty() && args[0] == "--fallback") {
        fallback = true;
        args.erase(args.begin());
    }
    if (args.empty())
        return usage();
    const std::string mode = args[0];
    int frames = 0;
    std::string file;
    if (mode == "show" && args.size() == 2) {
        file = args[1];
    } else if (mode == "animate" && args.size() == 3) {
        frames = std::stoi(args[1]);
        file = args[2];
    } else if (mode != "run" || args.size() != 1) {
        return usage();
    }
    const recorded_page last = mode == "show" ? known_picture() : moving_picture(frames);
    if (!file.empty() && !dump(last, file)) {
        std::fprintf(stderr, "gfx: cannot write %s\n", file.c_str());
        return 1;
    }
    signal(SIGUSR1, ask_report);

    std::string why;
    waker wake;
    if (!wake.open(why)) {
        std::fprintf(stderr, "gfx: %s\n", why.c_str());
        return 1;
    }
    const auto backend = make_wayland_backend();
    if (!backend->open(window_request{"Windows BGI", fallback}, why)) {
        std::fprintf(stderr, "gfx: %s\n", why.c_str());
        return 1;
    }

    // The drawing program: a change every 5 ms, as snowfall's frame loop makes.
    std::atomic<bool> stop{false};
    std::thread program([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            wake.signal();
        }
    });
    const auto end = [&](int status) {
        stop = true;
        program.join();
        return status;
    };

    int k = mode == "show" ? frames : 1;
    bool told = false;
    bool ready = true;  // until the first present; then when the backend's wait says so
    for (;;) {
        if (ready && (k <= frames || mode == "run" || !told)) {
            ready = false;
            recorded_page page = k >= frames && mode != "run" ? last : moving_picture(k);
            if (!backend->present(page, why)) {
                std::fprintf(stderr, "gfx: %s\n", why.c_str());
                return end(1);
            }
            if (!told && (k >= frames || mode == "run")) {
                std::printf("ready\n");
                std::fflush(stdout);
                told = true;
            }
            ++k;
        }
        const window_event ev = backend->wait(wake, std::chrono::nanoseconds(-1));
        if (ev.what == window_event::failed) {
            std::fprintf(stderr, "gfx: %s\n", ev.failure.c_str());
            return end(1);
        }
        if (ev.what == window_event::close)
            return end(0);
        ready = ready || ev.what == window_event::ready;
        if (report_asked.exchange(false)) {
            std::printf("presents %llu\n", backend->presents());
            std::fflush(stdout);
        }
    }
}
