// Writing an RGB picture as a PNG or as an SVG of its pixels. No image library: the icon is
// a few kilobytes, so the PNG's image data goes in stored (uncompressed) deflate blocks,
// which every PNG reader accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace icon {

// width * height pixels, row by row, as 0x00RRGGBB.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

// The PNG file's bytes: 8-bit RGB, no interlace.
std::string png_bytes(const picture& pic);

// An SVG of the same pixels: one square per pixel, merged into runs along each row, drawn
// with crisp edges so that it scales to any size without blurring.
std::string svg_text(const picture& pic);

// A C++ source defining bgi::x_icons (bgi/x11/x_icon.h) with this one picture, opaque.
std::string x_icon_source(const picture& pic);

// Writes bytes to path. On failure returns false, sets error to one line and leaves no file.
bool write_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace icon
