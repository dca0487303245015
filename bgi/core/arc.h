// Arc geometry: which pixels an arc outline covers, generated as points for the raster to plot.
// No page here, so the geometry can be tested alone.
#pragma once

#include "bgi/core/clip.h"

#include <cstdint>

namespace bgi {

// The angular part of an arc, in degrees counter-clockwise from 0 pointing right (on screen,
// counter-clockwise from 0 goes up, since rows grow downwards). Both angles are taken modulo
// 360, so any int is fine. The arc runs counter-clockwise from start to end, wrapping
// through 0 when end is below start (90 to 0 is three quarters). Angles that differ by a
// non-zero multiple of 360 (0 to 360, 10 to -350) give the full circle; equal angles give an
// empty arc.
struct arc_sweep {
    bool full = false;
    bool empty = false;
    bool over_half = false;           // sweeps more than 180 degrees
    double start_x = 1, start_y = 0;  // unit direction of start, y pointing up
    double end_x = 1, end_y = 0;
};

arc_sweep make_sweep(int start, int end);

// Whether the direction (dx, dy), y pointing up, lies in the sweep; its ends are included.
bool in_sweep(const arc_sweep& sweep, double dx, double dy);

// floor(sqrt(n)) for 0 <= n < 2^62.
std::int64_t isqrt(std::int64_t n);

// Calls plot(x, y) for each pixel of the circle of radius r round (cx, cy) that lies in
// window (a pixel may come more than once). The pixel at offset u along one axis sits at
// offset v along the other, v being the whole number with v*v - v < r*r - u*u <= v*v + v:
// the pixel nearest the true circle. Work is bounded by the window's size, not by r.
// r == 0 is the centre pixel alone; r < 0 is nothing.
template <class Plot>
void for_each_circle_point(int cx, int cy, int r, const clip_rect& window, Plot&& plot)
{
    using i64 = std::int64_t;
    if (r < 0 || is_empty(window))
        return;
    if (r == 0) {
        if (contains(window, cx, cy))
            plot(cx, cy);
        return;
    }
    const i64 rr = i64{r} * r;
    if (contains(window, i64{cx} - r, i64{cy} - r) && contains(window, i64{cx} + r, i64{cy} + r)) {
        // Wholly inside: one pass over the first octant, mirrored eight ways.
        const int cxi = cx, cyi = cy;
        i64 n = rr;
        int v = r;
        i64 low = i64{v} * v - v;  // v*v - v, kept as v falls
        for (int u = 0;; ++u) {
            while (v > 0 && n <= low) {
                low -= 2 * i64{v} - 2;
                --v;
            }
            if (u > v)
                break;
            plot(cxi + u, cyi - v);
            plot(cxi - u, cyi - v);
            plot(cxi + u, cyi + v);
            plot(cxi - u, cyi + v);
            plot(cxi + v, cyi - u);
            plot(cxi - v, cyi - u);
            plot(cxi + v, cyi + u);
            plot(cxi - v, cyi + u);
            n -= 2 * i64{u} + 1;
        }
        return;
    }
    // Eight octants: u runs 0..v along one axis (the column axis unless swapped), v follows.
    for (int octant = 0; octant < 8; ++octant) {
        const bool swapped = (octant & 4) != 0;
        const i64 su = (octant & 1) ? -1 : 1;
        const i64 sv = (octant & 2) ? -1 : 1;
        const i64 centre_u = swapped ? cy : cx;
        const i64 lo = swapped ? window.top : window.left;
        const i64 hi = swapped ? window.bottom : window.right;
        i64 u = su > 0 ? lo - centre_u : centre_u - hi;
        i64 u_end = su > 0 ? hi - centre_u : centre_u - lo;
        u = u > 0 ? u : 0;
        u_end = u_end < r ? u_end : r;
        if (u > u_end)
            continue;
        i64 n = rr - u * u;
        i64 v = isqrt(n);
        if (n > v * v + v)
            ++v;
        for (; u <= u_end; ++u) {
            while (v > 0 && n <= v * v - v)
                --v;
            if (u > v)
                break;
            const i64 x = swapped ? cx + sv * v : cx + su * u;
            const i64 y = swapped ? cy + su * u : cy + sv * v;
            if (contains(window, x, y))
                plot(static_cast<int>(x), static_cast<int>(y));
            n -= 2 * u + 1;
        }
    }
}

// Calls plot(x, y) for each pixel of the arc that lies in window (see the two above).
template <class Plot>
void for_each_arc_point(int cx, int cy, int start, int end, int r, const clip_rect& window,
                        Plot&& plot)
{
    const arc_sweep sweep = make_sweep(start, end);
    if (sweep.empty)
        return;
    if (sweep.full || r == 0) {
        for_each_circle_point(cx, cy, r, window, plot);
        return;
    }
    for_each_circle_point(cx, cy, r, window, [&](int x, int y) {
        if (in_sweep(sweep, double(x) - cx, double(cy) - y))
            plot(x, y);
    });
}

}  // namespace bgi
