// The animation: its constants, the retirement test and one frame of the endless loop.
// main() calls frame() forever; tests and benchmarks call it (or its parts) directly.
#pragma once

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

// One frame up to showing the finished page: flip the page numbers, top up, draw, turn,
// fall, retire, show.
void frame_show(rule_graph::graph& g, snowOBJ::snowflakes& field);

// One whole frame: frame_show(), then the pause, then clearing the now hidden page.
void frame(rule_graph::graph& g, snowOBJ::snowflakes& field);
