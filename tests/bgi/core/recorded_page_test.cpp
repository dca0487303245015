// Pages kept as drawing calls: whatever path makes their pixels (replaying the calls, drawing
// them into the page past the bound, redrawing only what changed in a window's picture), the
// pixels are those of drawing every call straight onto a page.
#include "bgi/core/recorded_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using bgi::page_call;
using bgi::recorded_page;

namespace {

using page_pixels = std::vector<std::uint8_t>;
using rgb_pixels = std::vector<std::uint32_t>;

// What a page should show: every call drawn straight onto it, a clear wiping it.
struct reference {
    page_pixels pixels = page_pixels(bgi::page_bytes, bgi::colour_black);

    bgi::surface surf()
    {
        return {pixels.data(), bgi::page_width, bgi::page_height, bgi::page_width};
    }
    void draw(const page_call& c)
    {
        if (c.what == page_call::kind::line)
            bgi::draw_line(surf(), bgi::whole_page, c.x1, c.y1, c.x2, c.y2, c.colour);
        else
            bgi::draw_arc(surf(), bgi::whole_page, c.x1, c.y1, c.x2, c.y2, c.radius, c.colour);
    }
    void clear() { pixels.assign(bgi::page_bytes, bgi::colour_black); }
};

// Random calls: mostly flake-sized near the page, some long or far off it, any colour.
class call_maker {
public:
    explicit call_maker(unsigned seed) : gen(seed) {}

    page_call next()
    {
        const auto colour = static_cast<std::uint8_t>(pick(1, 15));
        if (pick(0, 4) == 0)
            return {page_call::kind::arc, colour,          coord(),     coord(),
                    pick(-720, 720),      pick(-720, 720), pick(-2, 60)};
        const int x = coord(), y = coord();
        if (pick(0, 9) == 0)
            return {page_call::kind::line,  colour, x, y, pick(INT_MIN, INT_MAX),
                    pick(INT_MIN, INT_MAX), 0};
        return {page_call::kind::line, colour, x, y, x + pick(-20, 20), y + pick(-20, 20), 0};
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }

private:
    int coord() { return pick(-30, 670); }
    std::mt19937 gen;
};

rgb_pixels as_rgb(const page_pixels& p)
{
    rgb_pixels out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        out[i] = bgi::picture_colour(p[i]);
    return out;
}

page_pixels rendered(const recorded_page& p)
{
    page_pixels out(bgi::page_bytes, 0xEE);
    bgi::render(p, bgi::surface{out.data(), bgi::page_width, bgi::page_height, bgi::page_width});
    return out;
}

rgb_pixels rendered_rgb(const recorded_page& p)
{
    rgb_pixels out(bgi::page_bytes, 0xDEADBEEF);
    bgi::render(p,
                bgi::rgb_surface{out.data(), bgi::page_width, bgi::page_height, bgi::page_width});
    return out;
}

// Counted rather than compared with EXPECT_EQ, which would print 300,000 pixels.
template <class Pixels>
std::size_t differences(const Pixels& a, const Pixels& b)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

}  // namespace

// Sequences of calls and clears, as many calls as the program draws in a frame and as many
// as pass the bound: every way of reading the page gives the reference's pixels.
TEST(recorded_page, every_way_of_reading_it_gives_the_pixels_of_drawing_straight)
{
    const struct {
        const char* name;
        int calls;
        int clear_every;  // 0: never
    } rows[] = {
        {"empty", 0, 0},
        {"one frame", 800, 0},
        {"frames with clears", 3000, 700},
        {"past the bound, no clear", 3 * static_cast<int>(bgi::max_page_calls), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        call_maker make(7);
        reference want;
        recorded_page page;
        page.pixels.assign(bgi::page_bytes, 0x55);  // stale pixels under a blank base
        std::size_t most_calls = 0;
        for (int i = 1; i <= r.calls; ++i) {
            const page_call c = make.next();
            want.draw(c);
            bgi::record(page, c);
            most_calls = std::max(most_calls, page.calls.size());
            if (r.clear_every != 0 && i % r.clear_every == 0) {
                want.clear();
                bgi::clear(page);
            }
        }
        EXPECT_LE(most_calls, bgi::max_page_calls);
        EXPECT_LE(page.work, bgi::max_page_work);

        EXPECT_EQ(differences(rendered(page), want.pixels), 0u);
        EXPECT_EQ(differences(rendered_rgb(page), as_rgb(want.pixels)), 0u);
        recorded_page copied;
        bgi::copy(page, copied);
        EXPECT_EQ(differences(rendered(copied), want.pixels), 0u);

        bgi::flatten(page);
        EXPECT_TRUE(page.calls.empty());
        EXPECT_FALSE(page.blank);
        EXPECT_EQ(differences(page.pixels, want.pixels), 0u);
    }
}

// Long lines reach the bound on pixel work before the bound on calls.
TEST(recorded_page, long_lines_are_drawn_into_the_page_before_their_replay_costs_a_page)
{
    reference want;
    recorded_page page;
    page.pixels.assign(bgi::page_bytes, bgi::colour_black);
    for (int i = 0; i < 2000; ++i) {
        const page_call c{page_call::kind::line, 15, 0, i % 480, 639, 479 - i % 480, 0};
        want.draw(c);
        bgi::record(page, c);
        ASSERT_LE(page.work, bgi::max_page_work);
    }
    EXPECT_FALSE(page.blank) << "the bound was passed and the calls drawn into the page";
    EXPECT_LT(page.calls.size(), 2000u);
    EXPECT_EQ(differences(rendered(page), want.pixels), 0u);
}

// A window's picture shows one frame and is brought to the next; frame after frame it must
// equal the next frame rendered whole, also across clears, pages past the bound, and a
// picture smaller than the page.
TEST(recorded_page, redraw_brings_a_picture_from_one_frame_to_the_next_exactly)
{
    for (const int width : {bgi::page_width, 600}) {
        SCOPED_TRACE("picture width " + std::to_string(width));
        call_maker make(11);
        const int height = width == bgi::page_width ? bgi::page_height : 400;
        rgb_pixels picture(static_cast<std::size_t>(width) * height, 0x123456);
        const bgi::rgb_surface out{picture.data(), width, height, width};
        recorded_page shown;
        bgi::render(shown, out);
        for (int frame = 0; frame < 12; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            recorded_page next;
            next.pixels.assign(bgi::page_bytes, bgi::colour_black);
            // Mostly a cleared page with a frame's calls; now and then one drawn past the bound.
            const int calls = frame % 5 == 3 ? 5000 : make.pick(0, 900);
            for (int i = 0; i < calls; ++i)
                bgi::record(next, make.next());

            bgi::redraw(shown, next, out);
            rgb_pixels whole(picture.size(), 0);
            bgi::render(next, bgi::rgb_surface{whole.data(), width, height, width});
            ASSERT_EQ(differences(picture, whole), 0u);
            shown = next;
        }
    }
}

// redraw blackens the pixels it kept for the shown page when it drew it: only while they are
// that page's, in a picture of that shape. Each row changes the shown page or the picture
// between two redraws the way a window side may (its pages are refilled by copy, a page is
// cleared and drawn on again, another picture of another pitch shows it); the picture must
// then show the next page exactly, and the padding past its rows stay untouched.
TEST(recorded_page, redraw_uses_the_pixels_it_kept_only_while_they_hold)
{
    struct row {
        const char* what;
        int pitch;   // the second picture's, the first's being the page's width
        int change;  // 0 none, 1 copy another page in, 2 clear and record another page's calls
    };
    const row rows[] = {
        {"the same page, another picture of the same shape", bgi::page_width, 0},
        {"the same page, a picture of a wider pitch", bgi::page_width + 24, 0},
        {"another page copied in", bgi::page_width, 1},
        {"cleared and drawn on again", bgi::page_width, 2},
        {"another page copied in, a picture of a wider pitch", bgi::page_width + 24, 1},
    };
    constexpr std::uint32_t padding = 0x00C0FFEE;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        call_maker make(5);
        recorded_page a, b, c;
        for (recorded_page* p : {&a, &b, &c})
            for (int i = 0; i < 300; ++i)
                bgi::record(*p, make.next());
        rgb_pixels first(bgi::page_bytes),
            second(static_cast<std::size_t>(r.pitch) * bgi::page_height, padding);
        const bgi::rgb_surface one{first.data(), bgi::page_width, bgi::page_height,
                                   bgi::page_width};
        const bgi::rgb_surface two{second.data(), bgi::page_width, bgi::page_height, r.pitch};
        recorded_page shown;
        bgi::render(shown, one);
        bgi::redraw(shown, a, one);  // keeps a's pixels for the first picture's shape
        if (r.change == 1) {
            bgi::copy(b, a);
        } else if (r.change == 2) {
            bgi::clear(a);
            for (const page_call& call : b.calls)
                bgi::record(a, call);
        }
        bgi::render(a, two);
        bgi::redraw(a, c, two);
        rgb_pixels want(bgi::page_bytes);
        bgi::render(
            c, bgi::rgb_surface{want.data(), bgi::page_width, bgi::page_height, bgi::page_width});
        std::size_t wrong = 0, spilled = 0;
        for (int y = 0; y < bgi::page_height; ++y) {
            for (int x = 0; x < r.pitch; ++x) {
                const std::uint32_t got = second[static_cast<std::size_t>(y) * r.pitch + x];
                if (x >= bgi::page_width)
                    spilled += got != padding;
                else
                    wrong += got != want[static_cast<std::size_t>(y) * bgi::page_width + x];
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(spilled, 0u);
    }
}

namespace {

// The box of the pixels one call draws on a black page; empty when it draws none.
bgi::clip_rect drawn_box(const page_call& c)
{
    reference r;
    r.draw(c);
    bgi::clip_rect box{bgi::page_width, bgi::page_height, -1, -1};
    for (int y = 0; y < bgi::page_height; ++y) {
        for (int x = 0; x < bgi::page_width; ++x) {
            if (r.pixels[static_cast<std::size_t>(y) * bgi::page_width + x] == bgi::colour_black)
                continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                   std::max(box.bottom, y)};
        }
    }
    return box;
}

bool holds(const bgi::clip_rect& outer, const bgi::clip_rect& inner)
{
    return bgi::is_empty(inner) || (inner.left >= outer.left && inner.top >= outer.top &&
                                    inner.right <= outer.right && inner.bottom <= outer.bottom);
}

bool same(const bgi::clip_rect& a, const bgi::clip_rect& b)
{
    if (bgi::is_empty(a) || bgi::is_empty(b))
        return bgi::is_empty(a) == bgi::is_empty(b);
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The bounds hold every pixel a call draws, and are its pixels' own box where the call reaches
// every side of its box (lines within the page, whole circles within it).
TEST(recorded_page, a_calls_bounds_hold_every_pixel_it_draws)
{
    constexpr auto line = page_call::kind::line;
    constexpr auto arc = page_call::kind::arc;
    const int w = bgi::page_width - 1, h = bgi::page_height - 1;
    struct row {
        const char* name;
        page_call call;
        bool tight;
    } rows[] = {
        {"a line inside", {line, 15, 10, 20, 30, 25, 0}, true},
        {"a line ending on the right edge", {line, 15, 600, 5, w, 9, 0}, true},
        {"a line ending beyond the right edge", {line, 15, 600, 5, w + 60, 9, 0}, false},
        {"a line ending beyond the bottom left corner", {line, 15, 5, h - 5, -20, h + 20, 0}, true},
        {"a line from far off to far off through the page",
         {line, 15, INT_MIN, -5, INT_MAX, h + 5, 0},
         false},
        {"a line wholly off the page", {line, 15, -10, -10, -1, -3, 0}, true},
        {"a circle inside", {arc, 15, 100, 100, 0, 360, 20}, true},
        {"a circle round the top left corner", {arc, 15, 3, 2, 0, 360, 10}, false},
        {"an arc near the bottom right corner", {arc, 15, w - 4, h - 3, 300, 100, 9}, false},
        {"an arc of radius 0", {arc, 15, 0, h, 0, 90, 0}, true},
        {"an arc of negative radius", {arc, 15, 50, 50, 0, 360, -3}, true},
        {"a circle off the page", {arc, 15, -100, -100, 0, 360, 10}, true},
        {"a circle larger than the page", {arc, 15, 320, 240, 0, 360, INT_MAX}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const bgi::clip_rect bounds = bgi::call_bounds(r.call);
        const bgi::clip_rect drawn = drawn_box(r.call);
        EXPECT_TRUE(holds(bounds, drawn));
        EXPECT_TRUE(holds(bgi::whole_page, bounds) || bgi::is_empty(bounds));
        if (r.tight) {
            EXPECT_TRUE(same(bounds, drawn));
        }
    }
    call_maker make(7);
    for (int i = 0; i < 300; ++i) {
        const page_call c = make.next();
        SCOPED_TRACE(i);
        EXPECT_TRUE(holds(bgi::call_bounds(c), drawn_box(c)));
    }
}
