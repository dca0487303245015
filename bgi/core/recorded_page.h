// A page kept as what was drawn on it: the drawing calls since it was last cleared, replayed
// through the raster only when its pixels are needed. Most pages the program draws are never
// shown (it draws faster than the window presents), so most are never rasterized at all.
// Pure data and functions; no lock, no state of its own.
#pragma once

#include "bgi/core/clip.h"
#include "bgi/core/pages.h"
#include "bgi/core/raster.h"

#include <cstdint>
#include <vector>

namespace bgi {

constexpr std::size_t page_bytes = std::size_t{page_width} * page_height;

// The seam has no call that sets a colour, a viewport or a current position, so the drawing
// settings are BGI's defaults, fixed: white on black over the whole page.
constexpr std::uint8_t colour_black = 0;
constexpr std::uint8_t colour_white = 15;
constexpr clip_rect whole_page{0, 0, page_width - 1, page_height - 1};

// One line or arc as it was asked for, with the colour it was drawn in.
struct page_call {
    enum class kind : std::uint8_t { line, arc };
    kind what;
    std::uint8_t colour;
    int x1, y1;  // a line's first end, or an arc's centre
    int x2, y2;  // a line's second end, or an arc's start and end angles
    int radius;  // an arc's radius
};

// The pixels a page's calls stored when redraw last drew them into a window's picture, as
// offsets from its first pixel: the next redraw from that page blackens them with one store
// each instead of drawing the calls again. Which pixels a call stores depends only on the
// picture's width, height and pitch, so the offsets serve any picture of that shape that
// shows the page.
struct drawn_pixels {
    int width = 0, height = 0, pitch = 0;  // the picture's shape; width 0: none kept
    std::size_t count = 0;                 // offsets[0, count) are the pixels
    std::vector<std::uint32_t> offsets;    // only grows, so that redraw rarely allocates
};

// A page's pixels are its base with its calls drawn over it, in order. The base is black
// until the calls pass a bound: a page drawn on at length without a clear would otherwise
// grow without limit, and replaying it would cost more than converting a page of pixels.
// Past the bound the calls are drawn into pixels, which become the base.
struct recorded_page {
    bool blank = true;                 // the base is all black; otherwise it is pixels
    std::vector<std::uint8_t> pixels;  // page_bytes colour indices when not blank
    std::vector<page_call> calls;
    std::int64_t work = 0;  // about how many pixel stores replaying calls takes
    // Not part of what the page shows: kept by the window side's redraw, which takes the page
    // it draws as const. copy, record, clear and flatten leave none.
    mutable drawn_pixels drawn;
};

// The bound on a page's calls: a few times what one of the program's frames draws (about
// 800 calls storing about 15,000 pixels), and about a page's worth of pixel stores.
constexpr std::size_t max_page_calls = 4096;
constexpr std::int64_t max_page_work = std::int64_t{page_width} * page_height;

// The smallest rectangle of the page holding every pixel c may draw: a line's ends' box, an
// arc's circle's box (the raster plots no point farther than the radius from the centre on
// either axis, bgi/core/arc.h), clipped to the page. Empty (is_empty) when c draws nothing
// on the page, as an arc of negative radius.
clip_rect call_bounds(const page_call& c);

// Draws calls over out in order, each in the pixel colour_of(its colour index) gives.
template <class Pixel, class Colour>
void draw_calls(const std::vector<page_call>& calls, const basic_surface<Pixel>& out,
                Colour colour_of)
{
    for (const page_call& c : calls) {
        const Pixel colour = colour_of(c.colour);
        if (c.what == page_call::kind::line)
            draw_line(out, whole_page, c.x1, c.y1, c.x2, c.y2, colour);
        else
            draw_arc(out, whole_page, c.x1, c.y1, c.x2, c.y2, c.radius, colour);
    }
}

// Records c on p, first drawing p's calls into its pixels if c would pass the bound.
void record(recorded_page& p, const page_call& c);

// All black, no calls.
void clear(recorded_page& p);

// Draws p's calls into its pixels, which then are its base; p shows the same afterwards.
void flatten(recorded_page& p);

// Copies what p shows into to, reusing to's memory: the calls, and the pixels only when
// they are the base. Cheap for a page that was cleared and drawn on.
void copy(const recorded_page& from, recorded_page& to);

// Draws what p shows, all of it: colour indices into out, or their 0xFFRRGGBB colours.
// out is page sized or smaller (then the part that fits).
void render(const recorded_page& p, const surface& out);
void render(const recorded_page& p, const rgb_surface& out);

// out shows shown (as render or redraw left it) and is changed to show next. When both have a
// black base this blackens the pixels shown's calls drew and then draws next's: every other
// pixel is black already, so out then shows exactly next, and only what the calls touch is
// written. The pixels shown's calls drew are the ones the last redraw to shown kept in
// shown.drawn, when it kept them for a picture of out's shape, or else found by drawing the
// calls again in black; next's are kept in next.drawn. Otherwise it renders next whole.
void redraw(const recorded_page& shown, const recorded_page& next, const rgb_surface& out);

// The same into a picture in a window system's own pixels: colours[i] is colour index i's
// pixel (16 of them), so nothing is converted afterwards.
void render(const recorded_page& p, const rgb_surface& out, const std::uint32_t* colours);
void render(const recorded_page& p, const surface16& out, const std::uint16_t* colours);
void redraw(const recorded_page& shown, const recorded_page& next, const rgb_surface& out,
            const std::uint32_t* colours);
void redraw(const recorded_page& shown, const recorded_page& next, const surface16& out,
            const std::uint16_t* colours);

}  // namespace bgi
