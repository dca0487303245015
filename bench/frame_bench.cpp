// One whole frame: the model and the core of our layer, with the null window and no pause
// (the program's frame with no_pause in place of its sleep).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/frame.h"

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

}  // namespace
