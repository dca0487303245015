// A small program for the window tests and the present-cost measurement, built with each
// platform's window side (tests/bgi/x11, tests/bgi/win32): opens the real window through
// initgraph, draws a known picture on two pages, flips, and keeps running.
//   window_probe show <file>   page 1 shown, its indices written to <file>; then sleeps in delay
//   window_probe settle <file> [frames]  first animates for a second (or for that many
//                              frames) as snowfall does (draws the hidden page, flips, pauses
//                              5 ms), then goes on as show
//   window_probe animate       animates so for ever, printing "presents <n>" (the window
//                              side's count) about every 100 ms
//   window_probe busy          as show, then redraws and flips without pause, forever
//   window_probe run           as show, then animates as snowfall does, forever, quietly
//   window_probe late <ms>     waits <ms> between initgraph and graphresult (a slow start-up),
//                              then prints "started" unflushed and sleeps in delay
//   window_probe starved <ms>  turns its main thread to the lowest priority (SCHED_IDLE on
//                              Linux, THREAD_PRIORITY_IDLE on Windows) after initgraph, runs for
//                              <ms> of that thread's CPU time, then goes on as late
//   window_probe idle          prints "started" unflushed after graphresult, then sleeps
//                              without ever making another graphics call
//   window_probe spin          the same, but computes instead of sleeping
//   window_probe extent        as show, but prints "extent <getmaxx> <getmaxy>" before "ready"
//   window_probe flip <secs>   flips as fast as it can for <secs>, then prints the window
//                              thread's CPU time per present and closes the window
// Prints "ready" once the picture is up; with no display prints "graphresult <n>", exits 3.
#include "tests/bgi/window_probe.h"

#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"
#include "gfx/graphics.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

void picture(int page)
{
    setactivepage(page);
    clearviewport();
    if (page == 0) {
        for (int i = 0; i < 640; i += 40)
            line(i, 0, 639 - i, 479);
        arc(320, 240, 0, 360, 100);
    } else {
        line(0, 0, 639, 0);
        line(639, 0, 639, 479);
        line(639, 479, 0, 479);
        line(0, 479, 0, 0);
        for (int y = 20; y < 480; y += 37)
            line(10, y, 629, y + 3);
        for (int r = 5; r < 200; r += 23)
            arc(320, 240, 30, 300, r);
    }
}

// A frame of the animation: drawn on the hidden page, flipped, then the pause.
void animation_frame(int frame)
{
    const int hidden = (frame & 1) ^ 1;
    setactivepage(hidden);
    clearviewport();
    for (int x = frame % 40; x < 640; x += 40)
        line(x, 0, 639 - x, 479);
    setvisualpage(hidden);
    delay(5);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "show";
    int driver = DETECT, gmode = 0;
    initgraph(&driver, &gmode, "");
    if (mode == "late" || mode == "starved") {
        // No graphics call here on purpose: a close now must wait for the program's next one.
        const int ms = argc > 2 ? std::atoi(argv[2]) : 500;
        if (mode == "late") {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else {
            // Alive and making progress, but only when no other work wants the CPU.
            probe::lowest_priority();
            const double until = probe::thread_cpu_ms() + ms;
            while (probe::thread_cpu_ms() < until) {}
        }
        if (graphresult() != grOk)
            return 3;
        std::cout << "started";
        for (;;)
            delay(20);
    }
    if (mode == "idle" || mode == "spin") {
        if (graphresult() != grOk)
            return 3;
        std::cout << "started";
        if (mode == "idle") {
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        for (volatile unsigned long n = 0;; n = n + 1) {}
    }
    if (const int r = graphresult(); r != grOk) {
        std::cout << "graphresult " << r << std::endl;
        return 3;
    }

    if (mode == "animate") {
        std::cout << "ready" << std::endl;
        auto report = std::chrono::steady_clock::now();
        for (int frame = 0;; ++frame) {
            animation_frame(frame);
            if (std::chrono::steady_clock::now() >= report) {
                report += std::chrono::milliseconds(100);
                std::cout << "presents " << probe::presents() << std::endl;
            }
        }
    }
    if (mode == "settle") {
        const int frames = argc > 3 ? std::atoi(argv[3]) : -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int frame = 0; frames >= 0 ? frame < frames : std::chrono::steady_clock::now() < until;
             ++frame)
            animation_frame(frame);
    }

    picture(0);
    picture(1);
    setvisualpage(1);
    // Drawn on the visual page itself: must reach the screen too.
    line(100, 400, 540, 60);
    arc(320, 240, 200, 340, 220);

    if ((mode == "show" || mode == "settle") && argc > 2) {
        std::vector<std::uint8_t> page(bgi::page_width * bgi::page_height);
        bgi::inspect::copy_page(bgi::inspect::visual_page(), page.data());
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(page.data()),
                   static_cast<std::streamsize>(page.size()));
    }
    if (mode == "extent")
        std::cout << "extent " << getmaxx() << ' ' << getmaxy() << '\n';
    std::cout << "ready" << std::endl;

    if (mode == "flip") {
        const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        const auto presents0 = probe::presents();
        const long long cpu0 = probe::window_thread_cpu_ns();
        long flips = 0;
        while (std::chrono::steady_clock::now() < until)
            setvisualpage(static_cast<int>(++flips & 1));
        const long long cpu = probe::window_thread_cpu_ns() - cpu0;
        const auto presents = probe::presents() - presents0;
        closegraph();
        std::printf("flips %ld presents %llu window_cpu_ms %.1f cpu_per_present_us %.0f\n", flips,
                    static_cast<unsigned long long>(presents), cpu / 1e6,
                    presents ? cpu / 1e3 / static_cast<double>(presents) : 0.0);
        return 0;
    }

    // Left in the buffer on purpose: closing the window must still flush it.
    std::cout << "tail";
    if (mode == "busy") {
        for (int p = 0;; p ^= 1) {
            setactivepage(p);
            clearviewport();
            for (int i = 0; i < 480; i += 4)
                line(0, i, 639, 479 - i);
            setvisualpage(p);
        }
    }
    if (mode == "run") {
        for (int frame = 0;; ++frame)
            animation_frame(frame);
    }
    for (;;)
        delay(20);
}
