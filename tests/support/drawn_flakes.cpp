/*
 * Rebuilds flakes from a recorded call log in one pass. A line() opens a flake at its start point
 * or adds a ray to the open one. An arc() closes the flake and emits it. For example,
 * line(10,10,20,10), line(10,10,10,0), arc(10,10,0,360,3) gives one well-formed flake at (10,10)
 * with ends (20,10) and (10,0) and ring 3.
 */
#include "tests/support/drawn_flakes.h"

#include <ostream>

namespace gfx_record {

std::ostream& operator<<(std::ostream& os, const drawn_flake& f)
{
    os << "flake at (" << f.x << ", " << f.y << ") ring " << f.ring << " rays";
    for (const auto& e : f.ends)
        os << " (" << e.first << ", " << e.second << ")";
    return os << (f.well_formed ? "" : " [malformed]");
}

std::vector<drawn_flake> drawn_flakes(const std::vector<call>& log)
{
    std::vector<drawn_flake> out;
    drawn_flake cur;
    bool open = false;
    for (const call& c : log) {
        if (c.what == op::line) {
            // The first line of a run fixes the centre, so that line passes the check below.
            if (!open) {
                cur = drawn_flake{};
                cur.x = c.args[0];
                cur.y = c.args[1];
                open = true;
            }
            // Once a line or the arc is off-centre, well_formed stays false for the rest of that
            // flake.
            cur.well_formed = cur.well_formed && c.args[0] == cur.x && c.args[1] == cur.y;
            cur.ends.emplace_back(c.args[2], c.args[3]);
        } else if (c.what == op::arc) {
            // An arc with no lines before it still yields a flake, with no ends.
            if (!open) {
                cur = drawn_flake{};
                cur.x = c.args[0];
                cur.y = c.args[1];
            }
            cur.well_formed = cur.well_formed && c.args[0] == cur.x && c.args[1] == cur.y &&
                              c.args[2] == 0 && c.args[3] == 360;
            cur.ring = c.args[4];
            out.push_back(cur);
            // A line() run left open at the end of the log is never emitted.
            open = false;
        }
    }
    return out;
}

}  // namespace gfx_record
