// One flake on the in-memory pages, cut out as the icon.
#include "tools/icon/icon.h"

#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"
#include "gfx/graphics.h"
#include "snow/snowflake.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace icon {

static_assert(max_size <= bgi::page_width && max_size <= bgi::page_height);

namespace {

// The program's flakes have 6 to 15 rays; eight keep apart best at icon sizes.
constexpr int rays = 8;

// Every pixel of pic not of the background (black) widened to a round pen width pixels across.
void thicken(picture& pic, int width)
{
    if (width <= 1)
        return;
    const double centre = (width - 1) / 2.0;
    const double reach = width * width / 4.0 + 1e-9;
    std::vector<std::pair<int, int>> pen;
    for (int dy = 0; dy < width; ++dy)
        for (int dx = 0; dx < width; ++dx)
            if ((dx - centre) * (dx - centre) + (dy - centre) * (dy - centre) <= reach)
                pen.emplace_back(dx - (width - 1) / 2, dy - (width - 1) / 2);
    const std::vector<std::uint32_t> thin = pic.rgb;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const std::uint32_t c = thin[static_cast<std::size_t>(y) * pic.width + x];
            if (c == bgi::palette[0])
                continue;
            for (const auto& [dx, dy] : pen) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && px < pic.width && py >= 0 && py < pic.height)
                    pic.rgb[static_cast<std::size_t>(py) * pic.width + px] = c;
            }
        }
    }
}

}  // namespace

int stroke_width(int size) { return std::max(1, (size + 16) / 32); }

picture draw_icon(int size)
{
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk)
        return {};
    clearviewport();
    // Centred; the ray to the right, the longest, ends a sixteenth of the size from the edge,
    // the pen's half width included.
    const int width = stroke_width(size);
    snowOBJ::snowflake(size / 2, size / 2, size * 7 / 16 - 1 - width / 2, rays).draw();
    std::vector<std::uint8_t> page(static_cast<std::size_t>(bgi::page_width) * bgi::page_height);
    bgi::inspect::copy_page(bgi::inspect::visual_page(), page.data());
    closegraph();

    picture pic;
    pic.width = pic.height = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pic.rgb.push_back(
                bgi::palette[page[static_cast<std::size_t>(y) * bgi::page_width + x] & 15]);
    thicken(pic, width);
    return pic;
}

}  // namespace icon
