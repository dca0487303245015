// libFuzzer target for the core: arbitrary page numbers, coordinates, angles and radii go
// through the raster on a small exactly-sized page with an arbitrary clip rectangle, and
// through the seam calls on the real four pages. AddressSanitizer catches any write outside
// a page (each page is its own allocation); the checks below catch pixels drawn outside the
// clip rectangle or on a page other than the active one, and a window's picture (brought up
// to date at each flip, as the window does) that differs from the visual page.
#include "gfx/graphics.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/raster.h"
#include "bgi/core/state_view.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t page_bytes = std::size_t{bgi::page_width} * bgi::page_height;

[[noreturn]] void fail(const char* what, long a = 0, long b = 0)
{
    std::fprintf(stderr, "raster_fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

// Mostly values near the page and its edges, sometimes the extremes, sometimes anything.
int fuzzed_int(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeIntegralInRange(-40, 680);
    case 1: {
        static constexpr int edges[] = {INT_MIN, INT_MIN + 1, -(1 << 30), -1,          0,
                                        1,       15,          16,         479,         480,
                                        639,     640,         1 << 30,    INT_MAX - 1, INT_MAX};
        return edges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(edges) - 1)];
    }
    case 2: return in.ConsumeIntegralInRange(-100000, 100000);
    default: return in.ConsumeIntegral<int>();
    }
}

int fuzzed_page(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-2, 5) : fuzzed_int(in);
}

struct small_page {
    int width, height;
    std::vector<std::uint8_t> pixels;  // exactly width * height: no slack for a stray write
    bgi::clip_rect clip;
};

// Every lit pixel must be inside the clip rectangle (they start all clear).
void check_clip(const small_page& page)
{
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.pixels[static_cast<std::size_t>(y) * page.width + x] != 0 &&
                !bgi::contains(page.clip, x, y))
                fail("pixel outside the clip rectangle", x, y);
}

struct seam_shadow {
    std::vector<std::uint8_t> pages[bgi::page_count];
    int active = 0, visual = 0;
    // The window's side: the visual page as it last copied it, and its picture of that.
    bgi::recorded_page shown, next;
    std::vector<std::uint32_t> picture = std::vector<std::uint32_t>(page_bytes);
};

// Page numbers move only when valid, and only the active page may have changed. A call that
// reached another page stays in that page, so the other pages are compared only when asked
// (all); the pages are read as the inspection tools read them: drawn from their calls, or
// (flatten) with the calls drawn into them first.
void check_seam(seam_shadow& shadow, bool all, bool flatten = false)
{
    if (bgi::inspect::active_page() != shadow.active)
        fail("active page", bgi::inspect::active_page(), shadow.active);
    if (bgi::inspect::visual_page() != shadow.visual)
        fail("visual page", bgi::inspect::visual_page(), shadow.visual);
    bgi::inspect::copy_page(shadow.active, shadow.pages[shadow.active].data());
    if (!all)
        return;
    static std::vector<std::uint8_t> copied(page_bytes);
    for (int p = 0; p < bgi::page_count; ++p) {
        const std::uint8_t* now = copied.data();
        if (flatten)
            now = bgi::inspect::page(p);
        else
            bgi::inspect::copy_page(p, copied.data());
        if (std::memcmp(now, shadow.pages[p].data(), page_bytes) != 0)
            fail("drawing reached an inactive page", p, shadow.active);
    }
}

// The first pixel of picture that is not the colour of page's index there, or page_bytes.
// Left out of the coverage and address instrumentation, which would trace and check each of its
// 300,000 comparisons and tell the fuzzer nothing about the code under test.
__attribute__((no_sanitize("coverage", "address"))) std::size_t
first_difference(const std::uint32_t* picture, const std::uint8_t* page)
{
    static_assert(page_bytes % 8 == 0 && bgi::colour_black == 0);
    constexpr std::uint32_t black = bgi::picture_colour(bgi::colour_black);
    for (std::size_t i = 0; i < page_bytes; i += 8) {
        // Mostly black: eight black indices against eight black pixels at once.
        std::uint64_t indices;
        std::memcpy(&indices, page + i, sizeof indices);
        if (indices == 0 &&
            ((picture[i] ^ black) | (picture[i + 1] ^ black) | (picture[i + 2] ^ black) |
             (picture[i + 3] ^ black) | (picture[i + 4] ^ black) | (picture[i + 5] ^ black) |
             (picture[i + 6] ^ black) | (picture[i + 7] ^ black)) == 0)
            continue;
        for (std::size_t j = i; j < i + 8; ++j)
            if (picture[j] != bgi::picture_colour(page[j]))
                return j;
    }
    return page_bytes;
}

// The window presents: its picture, changed only where the calls of the last page it showed
// and of the visual page now reach, must be the visual page's colours.
void check_window(seam_shadow& shadow)
{
    const bgi::rgb_surface out{shadow.picture.data(), bgi::page_width, bgi::page_height,
                               bgi::page_width};
    bgi::copy_visual_page(shadow.next);
    bgi::redraw(shadow.shown, shadow.next, out);
    std::swap(shadow.shown, shadow.next);
    const std::size_t i =
        first_difference(shadow.picture.data(), shadow.pages[shadow.visual].data());
    if (i < page_bytes)
        fail("the window's picture differs from the visual page",
             static_cast<long>(i % bgi::page_width), static_cast<long>(i / bgi::page_width));
}

seam_shadow& start_seam()
{
    static seam_shadow shadow;
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk)
        fail("initgraph with the null window");
    for (auto& p : shadow.pages)
        p.assign(page_bytes, 0);
    shadow.active = shadow.visual = 0;
    // A window opens on the blank page 0: a black picture.
    bgi::clear(shadow.shown);
    std::fill(shadow.picture.begin(), shadow.picture.end(), bgi::picture_colour(bgi::colour_black));
    return shadow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    small_page page;
    page.width = in.ConsumeIntegralInRange(1, 40);
    page.height = in.ConsumeIntegralInRange(1, 40);
    page.pixels.assign(static_cast<std::size_t>(page.width) * page.height, 0);
    page.clip = {fuzzed_int(in), fuzzed_int(in), fuzzed_int(in), fuzzed_int(in)};
    const bgi::surface surf{page.pixels.data(), page.width, page.height, page.width};

    seam_shadow& shadow = start_seam();

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            const int p = fuzzed_page(in);
            setactivepage(p);
            if (p >= 0 && p < bgi::page_count)
                shadow.active = p;
            graphresult();
            break;
        }
        case 1: {
            const int p = fuzzed_page(in);
            setvisualpage(p);
            if (p >= 0 && p < bgi::page_count)
                shadow.visual = p;
            graphresult();
            check_seam(shadow, true);
            check_window(shadow);
            break;
        }
        case 2: {
            const int x1 = fuzzed_int(in), y1 = fuzzed_int(in);
            const int x2 = fuzzed_int(in), y2 = fuzzed_int(in);
            bgi::draw_line(surf, page.clip, x1, y1, x2, y2, 15);
            line(x1, y1, x2, y2);
            // Both end points are drawn whenever they are visible.
            const bgi::clip_rect visible = bgi::intersect(page.clip, bgi::bounds(surf));
            for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}})
                if (bgi::contains(visible, x, y) &&
                    page.pixels[static_cast<std::size_t>(y) * page.width + x] == 0)
                    fail("end point not drawn", x, y);
            break;
        }
        case 3: {
            const int x = fuzzed_int(in), y = fuzzed_int(in);
            const int start = fuzzed_int(in), end = fuzzed_int(in), r = fuzzed_int(in);
            bgi::draw_arc(surf, page.clip, x, y, start, end, r, 15);
            arc(x, y, start, end, r);
            break;
        }
        default:
            bgi::fill_rect(surf, page.clip, 15);
            clearviewport();
            break;
        }
        check_clip(page);
        check_seam(shadow, false);
    }
    check_window(shadow);
    check_seam(shadow, true, true);
    return 0;
}
