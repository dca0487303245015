// The raster: pure functions that draw into one page of colour indices. They get the page and
// the clip rectangle as arguments; no state, clocks or threads here.
#pragma once

#include "bgi/core/clip.h"

#include <cassert>
#include <cstdint>

namespace bgi {

// One page: width x height colour indices, row y starting at pixels + y * pitch.
struct surface {
    std::uint8_t* pixels;
    int width;
    int height;
    int pitch;
};

constexpr clip_rect bounds(const surface& s) { return {0, 0, s.width - 1, s.height - 1}; }

// The single pixel store of the raster: p must be the address of (x, y). Callers clip; the
// asserts check it in debug and sanitizer builds and are compiled out in the optimised one.
inline void store_pixel(const surface& s, std::uint8_t* p, int x, int y, std::uint8_t colour)
{
    assert(x >= 0 && x < s.width && y >= 0 && y < s.height);
    assert(p == s.pixels + static_cast<std::size_t>(y) * s.pitch + x);
    (void)s, (void)x, (void)y;
    *p = colour;
}

// Callers clip.
inline void put_pixel(const surface& s, int x, int y, std::uint8_t colour)
{
    store_pixel(s, s.pixels + static_cast<std::size_t>(y) * s.pitch + x, x, y, colour);
}

// Each primitive clips to clip and to the surface itself, so any clip rectangle is safe.

// Both end points included; see line_run for the exact pixels.
void draw_line(const surface& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
               std::uint8_t colour);

// The outline of an arc; see for_each_arc_point for the pixels and the angle rules.
void draw_arc(const surface& s, const clip_rect& clip, int cx, int cy, int start, int end, int r,
              std::uint8_t colour);

void fill_rect(const surface& s, const clip_rect& rect, std::uint8_t colour);

}  // namespace bgi
