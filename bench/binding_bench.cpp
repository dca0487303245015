// The seam calls through the core with the null window: a whole flake frame, a clear, and the
// page switches. This is what the frame loop pays on the main thread, minus the window.
#include "gfx/graphics.h"

#include "bench/flake_frame.h"

#include <benchmark/benchmark.h>

namespace {

using bench::flake_frame;

void open_graphics()
{
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    graphresult();
}

void draw(const flake_frame& frame)
{
    for (const auto& s : frame.rays)
        line(s.x1, s.y1, s.x2, s.y2);
    for (const auto& c : frame.rings)
        arc(c.x, c.y, 0, 360, c.r);
}

// range(0): 0 draws on the hidden page (as the program does), 1 on the visible one, which
// also takes the lock, bumps the serial and tells the window on every call. Nothing clears the
// page, so every few frames its calls pass the bound and are drawn into its pixels: this is
// recording plus that fallback. whole_frame, which clears, is what a frame of the program costs.
void flake_frame_draw(benchmark::State& state)
{
    open_graphics();
    const flake_frame frame;
    setvisualpage(0);
    setactivepage(state.range(0) ? 0 : 1);
    for (auto _ : state) {
        draw(frame);
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = static_cast<double>(frame.rays.size());
    state.counters["arcs"] = static_cast<double>(frame.rings.size());
    closegraph();
}
BENCHMARK(flake_frame_draw)->ArgName("visible")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void clear_viewport(benchmark::State& state)
{
    open_graphics();
    for (auto _ : state) {
        clearviewport();
        benchmark::ClobberMemory();
    }
    closegraph();
}
BENCHMARK(clear_viewport)->Unit(benchmark::kMicrosecond);

void flip_pages(benchmark::State& state)
{
    open_graphics();
    int p = 0;
    for (auto _ : state) {
        setvisualpage(p);
        setactivepage(1 - p);
        p = 1 - p;
    }
    closegraph();
}
BENCHMARK(flip_pages);

// One whole frame of the program's graphics work: draw hidden, flip, clear the other page.
void whole_frame(benchmark::State& state)
{
    open_graphics();
    const flake_frame frame;
    int vis = 1, act = 0;
    for (auto _ : state) {
        vis = 1 - vis;
        act = 1 - act;
        draw(frame);
        setvisualpage(vis);
        setactivepage(act);
        clearviewport();
    }
    closegraph();
}
BENCHMARK(whole_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
