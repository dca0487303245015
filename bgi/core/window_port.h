// The window port: the few calls between the core and whatever shows its visual page.
// bgi/sdl defines the window side for real, bgi/null for tests and benchmarks; CMake links
// exactly one of them. Nothing here may name SDL.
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

// --- Defined by the window side (bgi/sdl or bgi/null). Called on the main thread only. ---

// Opens a fixed page_width x page_height window with this caption and starts serving it.
// Returns once the window is showing (true) or has failed (false; nothing is left running).
bool window_open(const char* caption);

// What is visible may have changed: the visual page was switched, drawn on or cleared.
// Called without the page lock held. Must not block.
void window_changed();

// Closes the window and stops whatever served it. Returns when all of that is gone.
void window_close();

// --- Defined by the core, for the window side. Safe from any thread. ---

// Copies the visual page (page_width * page_height colour indices, row by row) into out
// under the page lock and returns the serial it had then. The serial changes whenever what
// is visible may have changed.
std::uint64_t copy_visual_page(std::uint8_t* out);

// The current serial, without copying.
std::uint64_t visual_serial();

// Whether the main thread has made a graphics call other than graphresult since initgraph
// returned: by then the program has checked how the start went and said so.
bool start_up_done();

// Ends the process on behalf of the window (closed by the user, or its display lost).
// Freezes the main thread's graphics calls first, flushes standard output, then exits.
[[noreturn]] void end_process(int status);

}  // namespace bgi
