// Recording drawing calls on a page and replaying them through the raster.
#include "bgi/core/recorded_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bgi {

namespace {

using i64 = std::int64_t;

// Roughly the pixel stores replaying c takes: a line stores one pixel per step along its
// major axis, clipped to the page; a circle eight per step of about r / sqrt(2) steps,
// never more steps than the page is wide.
i64 work_of(const page_call& c)
{
    if (c.what == page_call::kind::line) {
        const i64 dx = std::llabs(i64{c.x2} - c.x1), dy = std::llabs(i64{c.y2} - c.y1);
        return std::min<i64>(std::max(dx, dy), page_width + page_height) + 1;
    }
    return c.radius <= 0 ? 1 : 8 * std::min<i64>(c.radius, page_width) + 1;
}

surface pixels_of(recorded_page& p)
{
    return {p.pixels.data(), page_width, page_height, page_width};
}

std::uint8_t index_of(std::uint8_t colour) { return colour; }
// A window's picture colours, padding byte set (pages.h's picture_colour).
constexpr std::uint32_t picture_colours[16] = {
    picture_colour(0),  picture_colour(1),  picture_colour(2),  picture_colour(3),
    picture_colour(4),  picture_colour(5),  picture_colour(6),  picture_colour(7),
    picture_colour(8),  picture_colour(9),  picture_colour(10), picture_colour(11),
    picture_colour(12), picture_colour(13), picture_colour(14), picture_colour(15),
};

}  // namespace

clip_rect call_bounds(const page_call& c)
{
    if (c.what == page_call::kind::line) {
        return intersect({std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2),
                          std::max(c.y1, c.y2)},
                         whole_page);
    }
    if (c.radius < 0)
        return {0, 0, -1, -1};
    // In 64 bits: any int centre and radius are allowed.
    const auto clamp = [](i64 v) { return static_cast<int>(std::clamp<i64>(v, -1, page_width)); };
    const i64 r = c.radius;
    return intersect({clamp(c.x1 - r), clamp(c.y1 - r), clamp(c.x1 + r), clamp(c.y1 + r)},
                     whole_page);
}

void record(recorded_page& p, const page_call& c)
{
    p.drawn.width = 0;
    const i64 work = work_of(c);
    if (p.calls.size() >= max_page_calls || p.work + work > max_page_work)
        flatten(p);
    p.calls.push_back(c);
    p.work += work;
}

void clear(recorded_page& p)
{
    p.drawn.width = 0;
    p.blank = true;
    p.calls.clear();
    p.work = 0;
}

void flatten(recorded_page& p)
{
    if (p.blank) {
        p.pixels.assign(page_bytes, colour_black);
        p.blank = false;
    }
    draw_calls(p.calls, pixels_of(p), index_of);
    p.calls.clear();
    p.work = 0;
    p.drawn.width = 0;
}

void copy(const recorded_page& from, recorded_page& to)
{
    to.blank = from.blank;
    if (!from.blank)
        to.pixels = from.pixels;
    to.calls = from.calls;
    to.work = from.work;
    to.drawn.width = 0;
}

void render(const recorded_page& p, const surface& out)
{
    const int w = std::min(out.width, page_width), h = std::min(out.height, page_height);
    if (p.blank) {
        fill_rect(out, bounds(out), colour_black);
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(out.pixels + static_cast<std::size_t>(y) * out.pitch,
                        p.pixels.data() + static_cast<std::size_t>(y) * page_width,
                        static_cast<std::size_t>(w));
    }
    draw_calls(p.calls, out, index_of);
}

namespace {

template <class Pixel>
void render_through(const recorded_page& p, const basic_surface<Pixel>& out, const Pixel* colours)
{
    const auto colour_of = [colours](std::uint8_t c) { return colours[c & 15]; };
    const int w = std::min(out.width, page_width), h = std::min(out.height, page_height);
    if (p.blank) {
        fill_rect(out, bounds(out), colour_of(colour_black));
    } else {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = p.pixels.data() + static_cast<std::size_t>(y) * page_width;
            Pixel* dst = out.pixels + static_cast<std::size_t>(y) * out.pitch;
            for (int x = 0; x < w; ++x)
                dst[x] = colour_of(src[x]);
        }
    }
    draw_calls(p.calls, out, colour_of);
}

// A page whose calls store more pixels than this is drawn without keeping them: its offsets
// would take more memory than a picture, to save less than a render of one.
constexpr std::int64_t max_drawn_pixels = max_page_work / 4;

template <class Pixel>
bool drawn_in(const drawn_pixels& d, const basic_surface<Pixel>& out)
{
    return d.width != 0 && d.width == out.width && d.height == out.height && d.pitch == out.pitch;
}

// Draws p's calls over out, keeping the offsets of the pixels they store in p.drawn.
template <class Pixel>
void draw_keeping(const recorded_page& p, const basic_surface<Pixel>& out, const Pixel* colours)
{
    drawn_pixels& d = p.drawn;
    d.width = 0;
    if (p.work > max_drawn_pixels) {
        draw_calls(p.calls, out, [colours](std::uint8_t c) { return colours[c & 15]; });
        return;
    }
    const std::size_t room = max_call_stores(out);
    d.count = 0;
    for (const page_call& c : p.calls) {
        if (d.offsets.size() - d.count < room)
            d.offsets.resize(std::max(d.count + room, 2 * d.offsets.size()));
        std::uint32_t* const first = d.offsets.data() + d.count;
        std::uint32_t* end = first;
        const Pixel colour = colours[c.colour & 15];
        if (c.what == page_call::kind::line)
            draw_line(out, whole_page, c.x1, c.y1, c.x2, c.y2, colour, end);
        else
            draw_arc(out, whole_page, c.x1, c.y1, c.x2, c.y2, c.radius, colour, end);
        d.count += static_cast<std::size_t>(end - first);
    }
    d.width = out.width;
    d.height = out.height;
    d.pitch = out.pitch;
}

// Blackens the pixels d holds: one store each, in the order they were drawn, with no
// arithmetic between the misses of a picture last touched a refresh ago.
template <class Pixel>
void undraw(const drawn_pixels& d, const basic_surface<Pixel>& out, Pixel black)
{
    const auto pitch = static_cast<std::uint32_t>(out.pitch);
    for (std::size_t i = 0; i < d.count; ++i) {
        const std::uint32_t o = d.offsets[i];
        // x and y only feed store_pixel's bounds check, compiled out of the optimised build.
        const std::uint32_t y = o / pitch;
        store_pixel(out, out.pixels + o, static_cast<int>(o - y * pitch), static_cast<int>(y),
                    black);
    }
}

template <class Pixel>
void redraw_through(const recorded_page& shown, const recorded_page& next,
                    const basic_surface<Pixel>& out, const Pixel* colours)
{
    const Pixel black = colours[colour_black];
    if (!next.blank) {
        render_through(next, out, colours);
        next.drawn.width = 0;
        return;
    }
    if (!shown.blank) {
        fill_rect(out, bounds(out), black);
        draw_keeping(next, out, colours);
        return;
    }
    if (drawn_in(shown.drawn, out))
        undraw(shown.drawn, out, black);
    else
        draw_calls(shown.calls, out, [black](std::uint8_t) { return black; });
    draw_keeping(next, out, colours);
}

}  // namespace

void render(const recorded_page& p, const rgb_surface& out)
{
    render_through(p, out, picture_colours);
}

void render(const recorded_page& p, const rgb_surface& out, const std::uint32_t* colours)
{
    render_through(p, out, colours);
}

void render(const recorded_page& p, const surface16& out, const std::uint16_t* colours)
{
    render_through(p, out, colours);
}

void redraw(const recorded_page& shown, const recorded_page& next, const rgb_surface& out)
{
    redraw_through(shown, next, out, picture_colours);
}

void redraw(const recorded_page& shown, const recorded_page& next, const rgb_surface& out,
            const std::uint32_t* colours)
{
    redraw_through(shown, next, out, colours);
}

void redraw(const recorded_page& shown, const recorded_page& next, const surface16& out,
            const std::uint16_t* colours)
{
    redraw_through(shown, next, out, colours);
}

}  // namespace bgi
