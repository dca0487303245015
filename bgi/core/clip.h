// Clipping for the raster: which part of a primitive lies inside a rectangle.
// Pure integer arithmetic on 64 bits (and 128 where products need it); no state.
#pragma once

#include <cstdint>

namespace bgi {

// An inclusive rectangle of pixels: left..right columns, top..bottom rows.
struct clip_rect {
    int left;
    int top;
    int right;
    int bottom;
};

constexpr bool is_empty(const clip_rect& r) { return r.left > r.right || r.top > r.bottom; }

constexpr bool contains(const clip_rect& r, std::int64_t x, std::int64_t y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

constexpr clip_rect intersect(const clip_rect& a, const clip_rect& b)
{
    return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

// The visible pixels of one line, ready to step through.
//
// A line is stepped one pixel at a time along its major axis (the one it changes more along,
// x on ties), always in the increasing direction, so line(a, b) and line(b, a) set the same
// pixels. At step i of d the minor coordinate has moved floor((2*i*a + d) / (2*d)) pixels,
// a being the minor distance: the exact nearest pixel, halves rounding away from the start.
// Clipping picks the range of steps that is inside the rectangle, so a clipped line sets
// exactly the pixels of the unclipped one that lie inside.
struct line_run {
    int x = 0;  // first visible pixel
    int y = 0;
    std::int64_t count = 0;  // visible pixels; 0 when none
    int major_dx = 0;        // move along the major axis after each pixel: (1, 0) or (0, 1)
    int major_dy = 0;
    int minor_dx = 0;  // move along the minor axis when err reaches err_limit
    int minor_dy = 0;
    std::int64_t err = 0;  // grows by err_step each pixel
    std::int64_t err_step = 0;
    std::int64_t err_limit = 1;
};

// Any int end points are fine, INT_MIN and INT_MAX included: nothing overflows.
line_run clip_line(int x1, int y1, int x2, int y2, const clip_rect& clip);

}  // namespace bgi
