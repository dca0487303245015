// The state behind the seam calls: four pages, the page numbers, the last status, and the lock
// that guards them against the window thread.
#pragma once

#include "bgi/core/clip.h"
#include "bgi/core/raster.h"
#include "bgi/core/pages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace bgi {

constexpr std::size_t page_bytes = std::size_t{page_width} * page_height;

// The seam has no call that sets a colour, a viewport or a current position, so the drawing
// settings are BGI's defaults, fixed: white on black over the whole page.
constexpr std::uint8_t colour_black = 0;
constexpr std::uint8_t colour_white = 15;
constexpr clip_rect whole_page{0, 0, page_width - 1, page_height - 1};

struct call_state {
    // Guards everything below except serial, which is also read without it.
    std::mutex lock;
    // One allocation per page, so a sanitizer sees a write that runs off one page into the next.
    std::array<std::vector<std::uint8_t>, page_count> pages;
    int active = 0;
    int visual = 0;
    int result = 0;
    bool window_open = false;
    // Changes (under the lock) whenever what is visible may have changed.
    std::atomic<std::uint64_t> serial{0};
    // Set by the first graphics call after initgraph other than graphresult; see start_up_done.
    std::atomic<bool> started{false};

    call_state();
    // p is 0..3.
    surface page(int p) { return {pixels(p), page_width, page_height, page_width}; }
    std::uint8_t* pixels(int p) { return pages[static_cast<std::size_t>(p)].data(); }
    // Caller holds the lock.
    void reset_defaults();
};

// The one process-wide instance.
call_state& state();

}  // namespace bgi
