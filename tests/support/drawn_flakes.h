// Reads a recorded log back as flakes: each run of line() calls closed by an arc() is one
// flake, in the order drawn. Calls of other kinds are skipped.
#pragma once

#include <iosfwd>
#include <utility>
#include <vector>

#include "tests/support/gfx_record.h"

namespace gfx_record {

struct drawn_flake {
    int x = 0;
    int y = 0;
    std::vector<std::pair<int, int>> ends;  // ray end points, in ray order
    int ring = 0;                           // the arc's radius
    bool well_formed = true;                // every line and the arc start at (x, y), arc is 0..360

    bool operator==(const drawn_flake& o) const
    {
        return x == o.x && y == o.y && ends == o.ends && ring == o.ring &&
               well_formed == o.well_formed;
    }
    bool operator!=(const drawn_flake& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const drawn_flake& f);

std::vector<drawn_flake> drawn_flakes(const std::vector<call>& log);

}  // namespace gfx_record
