// The desktop icon: one flake made and drawn by the program's own model and rasterizer, on the
// in-memory pages behind the null window (bgi::headless).
#pragma once

#include "tools/icon/image_files.h"

namespace icon {

constexpr int min_size = 16;
constexpr int max_size = 480;  // the page's height

// The width of the icon's lines at size: one pixel up to 47, then about a thirty-second of the
// size (2 at 48 and 64, 3 at 96, 4 at 128, 8 at 256), so the flake has the same weight at
// every size and a smaller view Windows makes of a large image keeps white lines.
int stroke_width(int size);

// A size x size picture of one flake centred on black, in the colours the window shows; empty
// if the graphics layer did not open. Opens and closes it. size must lie in [min_size, max_size].
picture draw_icon(int size);

}  // namespace icon
