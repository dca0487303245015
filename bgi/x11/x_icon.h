// The window's icon for _NET_WM_ICON: the desktop entry's flake, drawn at build time by
// tools/icon with our own rasterizer (the generated x_icon.cpp).
#pragma once

#include <cstdint>

namespace bgi {

struct x_icon_size {
    int size;                   // width and height
    const std::uint32_t* argb;  // size * size pixels, row by row, 0xAARRGGBB
};

extern const x_icon_size x_icons[];
extern const int x_icon_count;

}  // namespace bgi
