// The state behind the seam calls: four pages, the page numbers, the last status, and the lock
// that guards what the window thread reads.
#pragma once

#include "bgi/core/pages.h"
#include "bgi/core/recorded_page.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bgi {

// Every seam call comes from the main thread; the window thread only reads the visual page.
// So the lock guards visual and the visual page alone: the main thread changes them under it,
// and reads them, and touches everything else, without it. A page that is not visual is the
// main thread's alone until setvisualpage hands it over under the lock.
struct call_state {
    std::mutex lock;
    // Each page's pixels are one allocation of their own, so a sanitizer sees a write that runs
    // off one page into the next.
    std::array<recorded_page, page_count> pages;
    int active = 0;
    int visual = 0;
    int result = 0;
    bool window_open = false;
    // Changes (under the lock) whenever what is visible may have changed.
    std::atomic<std::uint64_t> serial{0};
    // Set by the first graphics call after initgraph other than graphresult; see start_up_done.
    std::atomic<bool> started{false};
    // The status the window asked to end with (request_end), or -1.
    std::atomic<int> end_request{-1};
    // Whether the window cannot be seen (set_window_visible), and what delay waits on meanwhile.
    std::atomic<bool> window_hidden{false};
    std::mutex hidden_lock;
    std::condition_variable seen_again;

    call_state();
    // Caller holds the lock.
    void reset_defaults();
};

// The one process-wide instance.
call_state& state();

}  // namespace bgi
