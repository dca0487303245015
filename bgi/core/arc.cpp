// Arc angles and the integer square root behind the circle points.
#include "bgi/core/arc.h"

#include <cmath>

namespace bgi {

namespace {

int normalise_degrees(int deg)
{
    const int m = deg % 360;
    return m < 0 ? m + 360 : m;
}

// Unit direction of deg (0..359), exact at multiples of 90 (and symmetric at 45) so that
// arcs ending on an axis or a diagonal include the pixel on it and nothing past it.
void direction(int deg, double& x, double& y)
{
    const int quadrant = deg / 90;
    const double rad = (deg % 90) * (3.14159265358979323846 / 180.0);
    double c = std::cos(rad), s = std::sin(rad);
    if (deg % 90 == 45)
        c = s = std::sqrt(0.5);  // equal, so the diagonal pixel is exactly on the edge
    switch (quadrant) {
    case 0:
        x = c;
        y = s;
        break;
    case 1:
        x = -s;
        y = c;
        break;
    case 2:
        x = -c;
        y = -s;
        break;
    default:
        x = s;
        y = -c;
        break;
    }
}

}  // namespace

arc_sweep make_sweep(int start, int end)
{
    arc_sweep sweep;
    const int s = normalise_degrees(start), e = normalise_degrees(end);
    const int degrees = normalise_degrees(e - s);
    if (degrees == 0) {
        // Computed on 64 bits: end - start overflows int for far-apart arguments.
        if (std::int64_t{end} == start)
            sweep.empty = true;
        else
            sweep.full = true;
        return sweep;
    }
    sweep.over_half = degrees > 180;
    direction(s, sweep.start_x, sweep.start_y);
    direction(e, sweep.end_x, sweep.end_y);
    return sweep;
}

bool in_sweep(const arc_sweep& sweep, double dx, double dy)
{
    if (sweep.full)
        return true;
    if (sweep.empty)
        return false;
    // cross(a, p) >= 0: p is counter-clockwise of a, or on the line through a.
    const double from_start = sweep.start_x * dy - sweep.start_y * dx;
    const double to_end = dx * sweep.end_y - dy * sweep.end_x;
    if (!sweep.over_half)
        return from_start >= 0 && to_end >= 0;
    // Outside only when strictly inside the (less than half) gap from end round to start.
    return !(from_start < 0 && to_end < 0);
}

std::int64_t isqrt(std::int64_t n)
{
    auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (s > 0 && s * s > n)
        --s;
    while ((s + 1) * (s + 1) <= n)
        ++s;
    return s;
}

}  // namespace bgi
