// One flake on the in-memory pages, cut out as the icon.
#include "tools/icon/icon.h"

#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"
#include "gfx/graphics.h"
#include "snow/snowflake.h"

namespace icon {

static_assert(max_size <= bgi::page_width && max_size <= bgi::page_height);

namespace {

// The program's flakes have 6 to 15 rays; eight keep apart best at icon sizes.
constexpr int rays = 8;

}  // namespace

picture draw_icon(int size)
{
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk)
        return {};
    clearviewport();
    // Centred; the ray to the right, the longest, ends a sixteenth of the size from the edge.
    snowOBJ::snowflake(size / 2, size / 2, size * 7 / 16 - 1, rays).draw();
    std::vector<std::uint8_t> page(static_cast<std::size_t>(bgi::page_width) * bgi::page_height);
    bgi::inspect::copy_page(bgi::inspect::visual_page(), page.data());
    closegraph();

    picture pic;
    pic.width = pic.height = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pic.rgb.push_back(
                bgi::palette[page[static_cast<std::size_t>(y) * bgi::page_width + x] & 15]);
    return pic;
}

}  // namespace icon
