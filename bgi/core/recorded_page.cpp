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
std::uint32_t rgb_of(std::uint8_t colour) { return palette[colour & 15]; }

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
    const i64 work = work_of(c);
    if (p.calls.size() >= max_page_calls || p.work + work > max_page_work)
        flatten(p);
    p.calls.push_back(c);
    p.work += work;
}

void clear(recorded_page& p)
{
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
}

void copy(const recorded_page& from, recorded_page& to)
{
    to.blank = from.blank;
    if (!from.blank)
        to.pixels = from.pixels;
    to.calls = from.calls;
    to.work = from.work;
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

void render(const recorded_page& p, const rgb_surface& out)
{
    const int w = std::min(out.width, page_width), h = std::min(out.height, page_height);
    if (p.blank) {
        fill_rect(out, bounds(out), rgb_of(colour_black));
    } else {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = p.pixels.data() + static_cast<std::size_t>(y) * page_width;
            std::uint32_t* dst = out.pixels + static_cast<std::size_t>(y) * out.pitch;
            for (int x = 0; x < w; ++x)
                dst[x] = rgb_of(src[x]);
        }
    }
    draw_calls(p.calls, out, rgb_of);
}

void redraw(const recorded_page& shown, const recorded_page& next, const rgb_surface& out)
{
    if (!shown.blank || !next.blank) {
        render(next, out);
        return;
    }
    draw_calls(shown.calls, out, [](std::uint8_t) { return rgb_of(colour_black); });
    draw_calls(next.calls, out, rgb_of);
}

}  // namespace bgi
