// Lines, arcs and fills on a page or a picture. Each clips once at the top and then runs a plain
// loop.
#include "bgi/core/raster.h"

#include "bgi/core/arc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace bgi {

namespace {

// What a draw does with the offset of each pixel it stores: nothing, or writes it to a trace.
struct no_trace {
    void operator()(std::size_t /*offset*/) const {}
};
struct to_trace {
    std::uint32_t*& next;
    void operator()(std::size_t offset) const { *next++ = static_cast<std::uint32_t>(offset); }
};

// Steps count pixels from (x, y): along the major axis each pixel, plus along the minor axis
// whenever err, growing by step, reaches limit. E is wide enough for the line's distances.
// Callers clip.
template <class E, class Pixel, class Trace>
void step_line(const basic_surface<Pixel>& s, int x, int y, int count, int major_dx, int major_dy,
               int minor_dx, int minor_dy, E err, E step, E limit, Pixel colour, Trace trace)
{
    Pixel* p = s.pixels + static_cast<std::size_t>(y) * s.pitch + x;
    const std::ptrdiff_t major = major_dx + std::ptrdiff_t{major_dy} * s.pitch;
    const std::ptrdiff_t both = major + minor_dx + std::ptrdiff_t{minor_dy} * s.pitch;
    // Whether a pixel takes the minor step is chosen, not branched on: on short lines of any
    // slope the pattern of minor steps defeats the branch predictor.
    for (int n = count; n > 0; --n) {
        store_pixel(s, p, x, y, colour);  // x and y only feed its bounds check
        trace(static_cast<std::size_t>(p - s.pixels));
        err += step;
        const bool minor = err >= limit;
        err -= minor ? limit : E{0};
        p += minor ? both : major;
        x += minor ? major_dx + minor_dx : major_dx;
        y += minor ? major_dy + minor_dy : major_dy;
    }
}

// count pixels of one colour from p on: a memset for indices, a plain fill otherwise.
template <class Pixel>
void fill_run(Pixel* p, std::size_t count, Pixel colour)
{
    if constexpr (sizeof(Pixel) == 1)
        std::memset(p, colour, count);
    else
        std::fill_n(p, count, colour);
}

// count pixels from (x, y) rightwards: the ends go through the checked store, the run between
// them is one fill. Callers clip.
template <class Pixel, class Trace>
void fill_row(const basic_surface<Pixel>& s, int x, int y, int count, Pixel colour, Trace trace)
{
    store_pixel(s, s.pixels + static_cast<std::size_t>(y) * s.pitch + x, x, y, colour);
    store_pixel(s, s.pixels + static_cast<std::size_t>(y) * s.pitch + x + count - 1, x + count - 1,
                y, colour);
    fill_run(s.pixels + static_cast<std::size_t>(y) * s.pitch + x, static_cast<std::size_t>(count),
             colour);
    const std::size_t first = static_cast<std::size_t>(y) * s.pitch + x;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        trace(first + i);
}

template <class Pixel, class Trace>
void line_to(const basic_surface<Pixel>& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
             Pixel colour, Trace trace)
{
    const clip_rect c = intersect(clip, bounds(s));
    if (contains(c, x1, y1) && contains(c, x2, y2)) {
        // Both ends inside, the usual case: no clipping, and distances fit an int. The same
        // pixels as clip_line would give.
        int dx = x2 - x1, dy = y2 - y1;
        const bool steep = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
        if (steep ? dy < 0 : dx < 0) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            dx = -dx;
            dy = -dy;
        }
        if (dy == 0) {
            fill_row(s, x1, y1, dx + 1, colour, trace);
            return;
        }
        const int d = steep ? dy : dx;
        const int a = steep ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
        const int minor_sign = (steep ? dx : dy) < 0 ? -1 : 1;
        step_line<int>(s, x1, y1, d + 1, steep ? 0 : 1, steep ? 1 : 0, steep ? minor_sign : 0,
                       steep ? 0 : minor_sign, d, 2 * a, 2 * d, colour, trace);
        return;
    }
    const line_run run = clip_line(x1, y1, x2, y2, c);
    if (run.count == 0)
        return;
    // Clipped to the surface, so it fits an int.
    const int count = static_cast<int>(run.count);
    if (run.err_step == 0 && run.major_dx == 1) {
        fill_row(s, run.x, run.y, count, colour, trace);
        return;
    }
    step_line<std::int64_t>(s, run.x, run.y, count, run.major_dx, run.major_dy, run.minor_dx,
                            run.minor_dy, run.err, run.err_step, run.err_limit, colour, trace);
}

template <class Pixel, class Trace>
void arc_to(const basic_surface<Pixel>& s, const clip_rect& clip, int cx, int cy, int start,
            int end, int r, Pixel colour, Trace trace)
{
    for_each_arc_point(cx, cy, start, end, r, intersect(clip, bounds(s)), [&](int x, int y) {
        put_pixel(s, x, y, colour);
        trace(static_cast<std::size_t>(y) * s.pitch + x);
    });
}

}  // namespace

template <class Pixel>
void draw_line(const basic_surface<Pixel>& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
               colour_t<Pixel> colour)
{
    line_to(s, clip, x1, y1, x2, y2, colour, no_trace{});
}

template <class Pixel>
void draw_line(const basic_surface<Pixel>& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
               colour_t<Pixel> colour, std::uint32_t*& trace)
{
    line_to(s, clip, x1, y1, x2, y2, colour, to_trace{trace});
}

template <class Pixel>
void draw_arc(const basic_surface<Pixel>& s, const clip_rect& clip, int cx, int cy, int start,
              int end, int r, colour_t<Pixel> colour)
{
    arc_to(s, clip, cx, cy, start, end, r, colour, no_trace{});
}

template <class Pixel>
void draw_arc(const basic_surface<Pixel>& s, const clip_rect& clip, int cx, int cy, int start,
              int end, int r, colour_t<Pixel> colour, std::uint32_t*& trace)
{
    arc_to(s, clip, cx, cy, start, end, r, colour, to_trace{trace});
}

template <class Pixel>
void fill_rect(const basic_surface<Pixel>& s, const clip_rect& rect, colour_t<Pixel> colour)
{
    const clip_rect r = intersect(rect, bounds(s));
    if (is_empty(r))
        return;
    put_pixel(s, r.left, r.top, colour);
    put_pixel(s, r.right, r.bottom, colour);
    const int columns = r.right - r.left + 1;
    const auto width = static_cast<std::size_t>(columns);
    if (r.left == 0 && width == static_cast<std::size_t>(s.pitch)) {
        fill_run(s.pixels + static_cast<std::size_t>(r.top) * s.pitch,
                 width * static_cast<std::size_t>(r.bottom - r.top + 1), colour);
        return;
    }
    for (int y = r.top; y <= r.bottom; ++y)
        fill_run(s.pixels + static_cast<std::size_t>(y) * s.pitch + r.left, width, colour);
}

template void draw_line(const surface&, const clip_rect&, int, int, int, int, std::uint8_t);
template void draw_line(const rgb_surface&, const clip_rect&, int, int, int, int, std::uint32_t);
template void draw_arc(const surface&, const clip_rect&, int, int, int, int, int, std::uint8_t);
template void draw_arc(const rgb_surface&, const clip_rect&, int, int, int, int, int,
                       std::uint32_t);
template void fill_rect(const surface&, const clip_rect&, std::uint8_t);
template void fill_rect(const rgb_surface&, const clip_rect&, std::uint32_t);
template void draw_line(const surface16&, const clip_rect&, int, int, int, int, std::uint16_t);
template void draw_arc(const surface16&, const clip_rect&, int, int, int, int, int, std::uint16_t);
template void fill_rect(const surface16&, const clip_rect&, std::uint16_t);
template void draw_line(const rgb_surface&, const clip_rect&, int, int, int, int, std::uint32_t,
                        std::uint32_t*&);
template void draw_arc(const rgb_surface&, const clip_rect&, int, int, int, int, int, std::uint32_t,
                       std::uint32_t*&);
template void draw_line(const surface16&, const clip_rect&, int, int, int, int, std::uint16_t,
                        std::uint32_t*&);
template void draw_arc(const surface16&, const clip_rect&, int, int, int, int, int, std::uint16_t,
                       std::uint32_t*&);

}  // namespace bgi
