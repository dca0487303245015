// The raster primitives alone, on one 640 x 480 page: no lock, no call state.
#include "bench/flake_frame.h"
#include "bgi/core/pages.h"
#include "bgi/core/raster.h"
#include "bgi/core/recorded_page.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

struct page_fixture {
    std::vector<std::uint8_t> pixels =
        std::vector<std::uint8_t>(std::size_t{bgi::page_width} * bgi::page_height);
    bgi::surface surf{pixels.data(), bgi::page_width, bgi::page_height, bgi::page_width};
    bgi::clip_rect all = bgi::bounds(surf);
};

// Lines of the given length from the centre, in 16 directions.
void line_by_length(benchmark::State& state)
{
    page_fixture page;
    const int len = static_cast<int>(state.range(0));
    struct end_point {
        int x, y;
    };
    std::vector<end_point> ends;
    for (int i = 0; i < 16; ++i) {
        const double a = 6.283185307179586 * i / 16;
        ends.push_back(
            {320 + static_cast<int>(len * std::cos(a)), 240 + static_cast<int>(len * std::sin(a))});
    }
    for (auto _ : state) {
        for (const auto& e : ends)
            bgi::draw_line(page.surf, page.all, 320, 240, e.x, e.y, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(line_by_length)->Arg(15)->Arg(200);

// The rays of a frame of flakes: short lines of every slope, a few cut by an edge.
void flake_rays(benchmark::State& state)
{
    page_fixture page;
    const bench::flake_frame frame;
    for (auto _ : state) {
        for (const auto& r : frame.rays)
            bgi::draw_line(page.surf, page.all, r.x1, r.y1, r.x2, r.y2, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frame.rays.size()));
}
BENCHMARK(flake_rays);

// Lines that cross the edges and must be cut: far off-page end points on every side.
void line_clipped(benchmark::State& state)
{
    page_fixture page;
    for (auto _ : state) {
        bgi::draw_line(page.surf, page.all, -1000, 240, 2000, 250, 15);
        bgi::draw_line(page.surf, page.all, 320, -100000, 330, 100000, 15);
        bgi::draw_line(page.surf, page.all, -2147483647, -2147483647, 2147483647, 2147483647, 15);
        bgi::draw_line(page.surf, page.all, 630, 470, 650, 490, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(line_clipped);

void circle_by_radius(benchmark::State& state)
{
    page_fixture page;
    const int r = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bgi::draw_arc(page.surf, page.all, 320, 240, 0, 360, r, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(circle_by_radius)->Arg(7)->Arg(100)->Arg(2147483647);

void partial_arc(benchmark::State& state)
{
    page_fixture page;
    for (auto _ : state) {
        bgi::draw_arc(page.surf, page.all, 320, 240, 30, 300, 7, 15);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(partial_arc);

void fill_page(benchmark::State& state)
{
    page_fixture page;
    for (auto _ : state) {
        bgi::fill_rect(page.surf, page.all, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.pixels.size()));
}
BENCHMARK(fill_page);

// A flake frame as a page records it, every flake dy rows lower.
bgi::recorded_page recorded_frame(const bench::flake_frame& frame, int dy)
{
    bgi::recorded_page page;
    for (const auto& r : frame.rays)
        bgi::record(page, {bgi::page_call::kind::line, 15, r.x1, r.y1 + dy, r.x2, r.y2 + dy, 0});
    for (const auto& c : frame.rings)
        bgi::record(page, {bgi::page_call::kind::arc, 15, c.x, c.y + dy, 0, 360, c.r});
    return page;
}

// What the window does at each present: a picture that shows one frame is brought to the
// next (the same flakes a row lower). range(0) 0: warm, one present after the other; 1: with
// the caches emptied before each present by 32 MB of other work; 2: after sleeping 16 ms, as
// the window thread does between two presents. On a virtual machine 2 can be the coldest: a
// CPU that was idle for 16 ms may come back with nothing of ours in its caches.
void present_redraw(benchmark::State& state)
{
    const bench::flake_frame frame;
    const bgi::recorded_page frames[2] = {recorded_frame(frame, 0), recorded_frame(frame, 1)};
    std::vector<std::uint32_t> picture(bgi::page_bytes);
    const bgi::rgb_surface out{picture.data(), bgi::page_width, bgi::page_height, bgi::page_width};
    bgi::render(frames[0], out);
    std::vector<std::uint8_t> elsewhere(std::size_t{32} << 20);
    int shown = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            state.PauseTiming();
            for (std::size_t i = 0; i < elsewhere.size(); i += 64)
                elsewhere[i] = static_cast<std::uint8_t>(elsewhere[i] + 1);
            benchmark::ClobberMemory();
            state.ResumeTiming();
        } else if (state.range(0) == 2) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            state.ResumeTiming();
        }
        bgi::redraw(frames[shown], frames[1 - shown], out);
        shown = 1 - shown;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(present_redraw)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Paused time does not count towards the benchmark's minimum time, so the sleeps are bounded
// by a fixed count: 100 presents sleep 1.6 s.
BENCHMARK(present_redraw)->ArgName("cold")->Arg(2)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
