// What the window tests of every window side expect of the window probe
// (tests/bgi/window_probe.cpp), whatever shows its window: the window contract
// (tests/bgi/window_contract_test.cpp) on every stage, and the tests of one window system beside
// it (tests/bgi/window_x_test.cpp, tests/bgi/wayland/window_wayland_test.cpp).
#pragma once

#include "bgi/core/pages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace contract {

// The pixels a page of colour indices (as the probe writes its visual page) shows.
inline std::vector<std::uint32_t> expected_pixels(const std::vector<std::uint8_t>& page)
{
    std::vector<std::uint32_t> px;
    px.reserve(page.size());
    for (std::uint8_t i : page)
        px.push_back(bgi::palette[i & 15]);
    return px;
}

// How many pixels differ; a picture of another size differs everywhere.
inline std::size_t differing(const std::vector<std::uint32_t>& a,
                             const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size())
        return a.size() > b.size() ? a.size() : b.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// The 640 x 480 page px with each pixel an n x n block: what a window at factor n shows.
inline std::vector<std::uint32_t> widened(const std::vector<std::uint32_t>& px, int n)
{
    const auto size = static_cast<std::size_t>(n);
    std::vector<std::uint32_t> out;
    out.reserve(px.size() * size * size);
    for (std::size_t y = 0; y < bgi::page_height * size; ++y)
        for (std::size_t x = 0; x < bgi::page_width * size; ++x)
            out.push_back(px[y / size * bgi::page_width + x / size]);
    return out;
}

// The n x n blocks of a picture 640 n x 480 n that are not of one colour (all of them when it
// is of another size): a window at factor n shows none.
inline std::size_t split_blocks(const std::vector<std::uint32_t>& px, int n)
{
    const auto size = static_cast<std::size_t>(n);
    const std::size_t width = bgi::page_width * size;
    if (px.size() != width * bgi::page_height * size)
        return std::size_t{bgi::page_width} * bgi::page_height;
    std::size_t split = 0;
    for (std::size_t by = 0; by < bgi::page_height; ++by)
        for (std::size_t bx = 0; bx < bgi::page_width; ++bx) {
            const std::uint32_t first = px[by * size * width + bx * size];
            bool even = true;
            for (std::size_t k = 0; k < size * size && even; ++k)
                even = px[(by * size + k / size) * width + bx * size + k % size] == first;
            split += !even;
        }
    return split;
}

// The probe's modes a close or a lost display is tried in: its main thread asleep in delay, and
// drawing and flipping without a pause.
struct probe_mode {
    const char* what;
    const char* mode;
};
inline constexpr probe_mode running_modes[] = {{"sleeping", "show"}, {"drawing", "busy"}};

// What the probe has written when a close ends it after its picture is up: the ready line and
// the tail it left unflushed. Lines end with eol.
inline std::string closed_output(const std::string& eol) { return "ready" + eol + "tail"; }

}  // namespace contract
