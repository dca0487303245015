// libFuzzer target for the core: arbitrary page numbers, coordinates, angles and radii go
// through the raster on a small exactly-sized page with an arbitrary clip rectangle, and
// through the seam calls on the real four pages. AddressSanitizer catches any write outside
// a page (each page is its own allocation); the checks below catch pixels drawn outside the
// clip rectangle or on a page other than the active one.
#include "gfx/graphics.h"

#include "bgi/core/state_view.h"
#include "bgi/core/raster.h"
#include "bgi/core/pages.h"

#include <fuzzer/FuzzedDataProvider.h>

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
        static constexpr int edges[] = {INT_MIN, INT_MIN + 1, -(1 << 30), -1, 0, 1, 15, 16, 479,
                                        480, 639, 640, 1 << 30, INT_MAX - 1, INT_MAX};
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
};

// Only the active page may have changed, and page numbers move only when valid.
void check_seam(seam_shadow& shadow)
{
    if (bgi::inspect::active_page() != shadow.active)
        fail("active page", bgi::inspect::active_page(), shadow.active);
    if (bgi::inspect::visual_page() != shadow.visual)
        fail("visual page", bgi::inspect::visual_page(), shadow.visual);
    for (int p = 0; p < bgi::page_count; ++p) {
        const std::uint8_t* now = bgi::inspect::page(p);
        if (p != shadow.active && std::memcmp(now, shadow.pages[p].data(), page_bytes) != 0)
            fail("drawing reached an inactive page", p, shadow.active);
        if (p == shadow.active)
            std::memcpy(shadow.pages[p].data(), now, page_bytes);
    }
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
                if (bgi::contains(visible, x, y) && page.pixels[static_cast<std::size_t>(y) * page.width + x] == 0)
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
        check_seam(shadow);
    }
    return 0;
}
