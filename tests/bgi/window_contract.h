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
