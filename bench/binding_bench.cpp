// The seam calls through the core with the null window: a whole flake frame, a clear, and the
// page switches. This is what the frame loop pays on the main thread, minus the window.
#include "gfx/graphics.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct segment {
    int x1, y1, x2, y2;
};
struct ring {
    int x, y, r;
};

// 70 flakes like the program's: 6 to 15 rays of 10 to 19 pixels from a centre anywhere on
// the surface (some cut by an edge), and a ring of half the ray length. Fixed, not random.
struct flake_frame {
    std::vector<segment> rays;
    std::vector<ring> rings;

    flake_frame()
    {
        std::uint32_t seed = 12345;
        auto next = [&seed](int bound) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(bound));
        };
        for (int f = 0; f < 70; ++f) {
            const int n = next(10) + 6, r = next(10) + 10;
            const int x = next(639), y = next(490);
            for (int i = 0; i < n; ++i) {
                const double a = 6.283185307179586 * i / n + f;
                rays.push_back({x, y, x + static_cast<int>(std::ceil(r * std::cos(a))),
                                y + static_cast<int>(std::ceil(r * std::sin(a)))});
            }
            rings.push_back({x, y, r / 2});
        }
    }
};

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
// also bumps the serial and tells the window on every call.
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
