// The raster: pure functions that draw into a page of colour indices or a picture of RGB
// pixels. They get the surface and the clip rectangle as arguments; no state, clocks or threads
// here.
#pragma once

#include "bgi/core/clip.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace bgi {

// One page: width x height pixels, row y starting at pixels + y * pitch (pitch in pixels).
// The core's pages hold colour indices (surface); a window's picture holds 0xFFRRGGBB values
// (rgb_surface, pages.h's picture_colour), drawn by the same raster.
template <class Pixel>
struct basic_surface {
    Pixel* pixels;
    int width;
    int height;
    int pitch;
};
using surface = basic_surface<std::uint8_t>;
using rgb_surface = basic_surface<std::uint32_t>;
// A picture in a 16-bit visual's own pixels (depths 15 and 16).
using surface16 = basic_surface<std::uint16_t>;

template <class Pixel>
constexpr clip_rect bounds(const basic_surface<Pixel>& s)
{
    return {0, 0, s.width - 1, s.height - 1};
}

// The colour parameters below take the surface's pixel type without deducing it, so a plain
// number serves as the colour of either kind of surface.
template <class T>
struct pixel_of {
    using type = T;
};
template <class Pixel>
using colour_t = typename pixel_of<Pixel>::type;

// The single pixel store of the raster: p must be the address of (x, y). Callers clip; the
// asserts check it in debug and sanitizer builds and are compiled out in the optimised one.
template <class Pixel>
inline void store_pixel(const basic_surface<Pixel>& s, Pixel* p, int x, int y,
                        colour_t<Pixel> colour)
{
    assert(x >= 0 && x < s.width && y >= 0 && y < s.height);
    assert(p == s.pixels + static_cast<std::size_t>(y) * s.pitch + x);
    (void)s, (void)x, (void)y;
    *p = colour;
}

// Callers clip.
template <class Pixel>
inline void put_pixel(const basic_surface<Pixel>& s, int x, int y, colour_t<Pixel> colour)
{
    store_pixel(s, s.pixels + static_cast<std::size_t>(y) * s.pitch + x, x, y, colour);
}

// Each primitive clips to clip and to the surface itself, so any clip rectangle is safe.
// Defined for both kinds of surface in raster.cpp.

// Both end points included; see line_run for the exact pixels.
template <class Pixel>
void draw_line(const basic_surface<Pixel>& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
               colour_t<Pixel> colour);

// The outline of an arc; see for_each_arc_point for the pixels and the angle rules.
template <class Pixel>
void draw_arc(const basic_surface<Pixel>& s, const clip_rect& clip, int cx, int cy, int start,
              int end, int r, colour_t<Pixel> colour);

template <class Pixel>
void fill_rect(const basic_surface<Pixel>& s, const clip_rect& rect, colour_t<Pixel> colour);

// The same line and arc, each also writing the offset from s.pixels of every pixel it stores
// to trace, which it leaves one past the last: for a picture that blackens them again later with
// one store each rather than by drawing the call again. trace must have room for
// max_call_stores(s) offsets. Defined for 32- and 16-bit pictures.
template <class Pixel>
void draw_line(const basic_surface<Pixel>& s, const clip_rect& clip, int x1, int y1, int x2, int y2,
               colour_t<Pixel> colour, std::uint32_t*& trace);
template <class Pixel>
void draw_arc(const basic_surface<Pixel>& s, const clip_rect& clip, int cx, int cy, int start,
              int end, int r, colour_t<Pixel> colour, std::uint32_t*& trace);

// The most pixel stores one line or arc makes on s: a line stores one pixel per step along its
// major axis, and an arc at most eight per step along either axis (bgi/core/arc.h).
template <class Pixel>
constexpr std::size_t max_call_stores(const basic_surface<Pixel>& s)
{
    const int longest = s.width > s.height ? s.width : s.height;
    return 8 * (static_cast<std::size_t>(longest < 0 ? 0 : longest) + 1);
}

}  // namespace bgi
