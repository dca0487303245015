// One whole frame: the model and the core of our layer, with the null window and no pause
// (the program's frame with no_pause in place of its sleep).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/frame.h"
#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/recorded_page.h"

namespace {

rule_graph::graph& display()
{
    // Opened once per process, like the program does; it prints its start-up line.
    static const std::unique_ptr<rule_graph::graph> g = std::make_unique<rule_graph::graph>();
    return *g;
}

// A field of exactly n flakes for as long as it runs: every flake starts on rows 0..379 and
// the field is put back every 100 frames, before any could fall out of sight, so nothing
// retires and (from 70 up) nothing is added.
void BM_frame(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    rule_graph::graph& g = display();
    std::srand(1);
    snowOBJ::snowflakes start(0);
    for (int i = 0; i < n; ++i) {
        const int x = std::rand() % 639, y = std::rand() % 380;
        const int r = std::rand() % 10 + 10, rays = std::rand() % 10 + 6;
        start.add_flake(snowOBJ::snowflake(x, y, r, rays));
    }
    snowOBJ::snowflakes field = start;
    int frames = 0;
    for (auto _ : state) {
        frame(g, field, no_pause);
        if (++frames == 100) {
            state.PauseTiming();
            field = start;
            frames = 0;
            state.ResumeTiming();
        }
    }
    state.counters["flakes"] = n;
    state.counters["per_flake"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_frame)->Arg(70)->Arg(700)->Arg(7000)->Arg(70000)->Unit(benchmark::kMicrosecond);

// The program's own population: 70 random flakes, then frames as main runs them, with
// flakes retiring below the bottom and new ones entering at the top.
void BM_frame_running(benchmark::State& state)
{
    rule_graph::graph& g = display();
    std::srand(1);
    snowOBJ::snowflakes field(max_fl);
    for (auto _ : state)
        frame(g, field, no_pause);
    state.counters["flakes"] = field.get_n_fl();
}
BENCHMARK(BM_frame_running)->Unit(benchmark::kMicrosecond);

// The pages a window shows of the program's run from its start: the visual page after every
// third frame, as the program draws about three frames a refresh.
const std::vector<bgi::recorded_page>& shown_pages()
{
    static const std::vector<bgi::recorded_page> pages = [] {
        rule_graph::graph& g = display();
        std::srand(1);
        snowOBJ::snowflakes field(max_fl);
        std::vector<bgi::recorded_page> out(600);
        for (bgi::recorded_page& p : out) {
            frame(g, field, no_pause);
            frame(g, field, no_pause);
            frame(g, field, [&p] { bgi::copy_visual_page(p); });
        }
        return out;
    }();
    return pages;
}

// The window's present over the program's own frames: a 640 x 480 picture that shows one of
// them brought to the next, the next page copied out first as the window thread copies it
// (untimed). range(0) 0 ("kept:0"): the erase as it was, the shown page's calls drawn again in
// black, then the next page's drawn; 1: bgi::redraw, which blackens the pixels it kept. range(1) 0:
// warm, one present after the other; 1: the caches emptied before each present by writing 32 MiB
// elsewhere; 2: only the picture flushed from the caches, as a picture last touched a refresh
// before meets them. Both methods run in the same process, so they compare in the same rounds.
void BM_present(benchmark::State& state)
{
    const std::vector<bgi::recorded_page>& pages = shown_pages();
    std::vector<std::uint32_t> picture(bgi::page_bytes);
    const bgi::rgb_surface out{picture.data(), bgi::page_width, bgi::page_height, bgi::page_width};
    bgi::recorded_page shown, next;
    bgi::copy(pages[0], shown);
    bgi::render(shown, out);
    std::vector<std::uint8_t> elsewhere(std::size_t{32} << 20);
    const bool before = state.range(0) == 0;
    const std::int64_t cold = state.range(1);
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        i = i + 1 == pages.size() ? 0 : i + 1;
        bgi::copy(pages[i], next);
        if (cold == 1) {
            for (std::size_t j = 0; j < elsewhere.size(); j += 64)
                elsewhere[j] = static_cast<std::uint8_t>(elsewhere[j] + 1);
        } else if (cold == 2) {
            for (std::size_t j = 0; j < picture.size(); j += 16)
                __builtin_ia32_clflush(&picture[j]);
        }
        benchmark::ClobberMemory();
        state.ResumeTiming();
        if (before) {
            const std::uint32_t black = bgi::picture_colour(bgi::colour_black);
            bgi::draw_calls(shown.calls, out, [black](std::uint8_t) { return black; });
            bgi::draw_calls(next.calls, out, bgi::picture_colour);
        } else {
            bgi::redraw(shown, next, out);
        }
        std::swap(shown, next);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_present)
    ->ArgNames({"kept", "cold"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
