// The snowfall as snowfall's main() runs it, from a given seed and without the pause, one
// frame at a time. Graphics through the gfx/ seam; the executable links the core and the
// null window behind it.
#pragma once

#include <cstdint>
#include <memory>

#include "display/graph.h"
#include "snow/snowflakes.h"

namespace capture {

class session {
public:
    // The program's start-up with srand(seed) in place of the clock: open the display
    // (which prints its status line), then the first max_fl flakes.
    explicit session(unsigned seed);

    // One frame of the program. Unless picture is null, the visual page as it stands once
    // the frame is shown is copied there: page_width * page_height pixels, row by row,
    // 0 for black and 1 for anything drawn.
    void next_frame(std::uint8_t* picture = nullptr);

private:
    std::unique_ptr<rule_graph::graph> display;
    std::unique_ptr<snowOBJ::snowflakes> field;
};

}  // namespace capture
