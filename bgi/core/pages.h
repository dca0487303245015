// The page facts that the core and every window side share: the size and number of pages and
// the colours a page's indices stand for.
#pragma once

#include <cstdint>

namespace bgi {

constexpr int page_width = 640;
constexpr int page_height = 480;
constexpr int page_count = 4;

// 0x00RRGGBB for each of the 16 colour indices a page holds (black 0, white 15).
inline constexpr std::uint32_t palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A window's picture holds each colour as 0xFFRRGGBB: the padding byte of the layouts it is
// shown in (an X image, wl_shm's XRGB8888, a 32-bit DIB) set, so that a reader that takes it
// for alpha (weston's screenshooter, cairo) sees the picture rather than nothing.
inline constexpr std::uint32_t opaque = 0xFF000000;
constexpr std::uint32_t picture_colour(std::uint8_t colour)
{
    return palette[colour & 15] | opaque;
}

}  // namespace bgi
