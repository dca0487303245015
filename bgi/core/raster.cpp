// Lines, arcs and fills on one page. Each clips once at the top and then runs a plain loop.
#include "bgi/core/raster.h"

#include "bgi/core/arc.h"

#include <cstring>

namespace bgi {

void draw_line(const surface& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
               std::uint8_t colour)
{
    const line_run run = clip_line(x1, y1, x2, y2, intersect(clip, bounds(s)));
    if (run.count == 0)
        return;
    if (run.err_step == 0 && run.major_dx == 1) {
        // Horizontal: one run of bytes.
        put_pixel(s, run.x, run.y, colour);
        put_pixel(s, run.x + run.count - 1, run.y, colour);
        std::memset(s.pixels + static_cast<std::size_t>(run.y) * s.pitch + run.x, colour,
                    static_cast<std::size_t>(run.count));
        return;
    }
    int x = run.x, y = run.y;
    std::int64_t err = run.err;
    for (int n = run.count; n > 0; --n) {
        put_pixel(s, x, y, colour);
        x += run.major_dx;
        y += run.major_dy;
        err += run.err_step;
        if (err >= run.err_limit) {
            err -= run.err_limit;
            x += run.minor_dx;
            y += run.minor_dy;
        }
    }
}

void draw_arc(const surface& s, const clip_rect& clip, int cx, int cy, int start, int end, int r,
              std::uint8_t colour)
{
    for_each_arc_point(cx, cy, start, end, r, intersect(clip, bounds(s)),
                       [&](int x, int y) { put_pixel(s, x, y, colour); });
}

void fill_rect(const surface& s, const clip_rect& rect, std::uint8_t colour)
{
    const clip_rect r = intersect(rect, bounds(s));
    if (is_empty(r))
        return;
    put_pixel(s, r.left, r.top, colour);
    put_pixel(s, r.right, r.bottom, colour);
    const auto width = static_cast<std::size_t>(r.right - r.left + 1);
    if (r.left == 0 && width == static_cast<std::size_t>(s.pitch)) {
        std::memset(s.pixels + static_cast<std::size_t>(r.top) * s.pitch, colour,
                    width * static_cast<std::size_t>(r.bottom - r.top + 1));
        return;
    }
    for (int y = r.top; y <= r.bottom; ++y)
        std::memset(s.pixels + static_cast<std::size_t>(y) * s.pitch + r.left, colour, width);
}

}  // namespace bgi
