// The animation: its constants, the retirement test, the start-up and one frame of the
// endless loop. main() calls frame() forever; the capture, tests and benchmarks call the same
// frame with a pause of their own. max_fl and down are the program's published names.
#pragma once

#include <memory>

#include "display/graph.h"
#include "snow/snowflake.h"
#include "snow/snowflakes.h"

// Flakes made at start-up, and the ceiling for topping up.
constexpr int max_fl = 70;
constexpr float turn_deg = 5.0f;
constexpr float fall_dx = 0.0f;
constexpr float fall_dy = 1.0f;
// A flake goes once its row is more than this far below the bottom row.
constexpr int retire_margin = 10;
constexpr int pause_ms = 5;
constexpr int new_flake_row = 0;

// True for a flake that has fallen out of sight. Asks getmaxy() for every flake.
struct down {
    bool operator()(snowOBJ::snowflake f) const;
};

// The two long-lived objects of a run, each behind its single owner, never destroyed by the
// program itself (see main.cpp).
struct snowfall_run {
    std::unique_ptr<rule_graph::graph> display;
    std::unique_ptr<snowOBJ::snowflakes> field;
};

// The program's start-up from a seed: srand(seed), then the display (it must exist before
// any flake is made, since flakes are placed with getmaxx() and getmaxy()), then max_fl flakes.
snowfall_run start_up(unsigned seed);

// One frame up to showing the finished page: flip the page numbers, top up, draw, turn,
// fall, retire, show.
void frame_show(rule_graph::graph& g, snowOBJ::snowflakes& field);

// The program's pause while a finished page is on screen: delay(pause_ms).
void sleep_pause();
// For runs that go as fast as they can (the capture, the soak, the benchmark): the pause only
// paces the window and changes no pixel.
inline void no_pause() {}

// One whole frame: frame_show(), then pause() while the finished page is on screen, then
// clearing the page that just went out of sight.
template <class Pause>
void frame(rule_graph::graph& g, snowOBJ::snowflakes& field, Pause&& pause)
{
    frame_show(g, field);
    pause();
    g.clear();
}

// The program's frame.
inline void frame(rule_graph::graph& g, snowOBJ::snowflakes& field)
{
    frame(g, field, sleep_pause);
}
