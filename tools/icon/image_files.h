// Writing an RGB picture as a PNG or as an SVG of its pixels, and pictures of several sizes as
// one Windows icon file. No image library: the desktop icon is a few kilobytes, so its PNG's
// image data goes in stored (uncompressed) deflate blocks, which every PNG reader accepts; the
// Windows icon's 256-pixel PNG would take a quarter of a megabyte in the program and again in its
// uninstaller, so it is compressed, with deflate's fixed codes.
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

// A Windows .ico holding each picture (square, 16 to 256 pixels, as given): those up to 48
// pixels as 32-bit bitmaps, fully opaque, which every Windows version reads; larger ones as PNG,
// as Windows Vista and later store their 256-pixel icons: RGBA, fully opaque (Windows takes a
// PNG without alpha for transparent).
constexpr int ico_max_size = 256;
constexpr int ico_bitmap_max_size = 48;
std::string ico_bytes(const std::vector<picture>& pics);

// A macOS .icns holding each picture (square, 16 to 256 pixels, as given) as a PNG (RGBA, fully
// opaque), under each type that macOS reads at that pixel size: 16 icp4; 32 icp5 and ic11 (16 at
// twice the pixels); 64 icp6 and ic12; 128 ic07; 256 ic08 and ic13. Other sizes have no type.
constexpr int icns_max_size = 256;
bool icns_size(int size);
std::string icns_bytes(const std::vector<picture>& pics);

// Writes bytes to path. On failure returns false, sets error to one line and leaves no file.
bool write_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace icon
