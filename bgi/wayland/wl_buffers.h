// The window's wl_shm buffers: XRGB8888 (the raster's own layout) in one memfd pool, which one
// a present draws into, and the damage it sends. A buffer the compositor still holds is never
// written. Used by the Wayland backend (window_wayland.cpp) only, on the window thread.
#pragma once

#include "bgi/core/pages.h"
#include "bgi/core/recorded_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;

namespace bgi {

// Damage is marked on a grid of tiles, so a frame of small scattered flakes damages little
// without sending a rectangle for every line.
class damage_tiles {
public:
    static constexpr int tile = 16;
    static constexpr int columns = (page_width + tile - 1) / tile;
    static constexpr int rows = (page_height + tile - 1) / tile;

    void mark_all();
    // Marks the tiles holding everything p's calls draw; a page with pixels as its base may
    // show anything, so that is every tile.
    void mark_page(const recorded_page& p);
    bool marked(int column, int row) const { return tiles_[row][column]; }
    // Sends the marked tiles as buffer damage: rows of tiles, each row's runs merged with the
    // same runs in the rows below, each rectangle grown by a pixel within the buffer.
    void send(wl_surface* surface) const;

private:
    void mark(int left, int top, int right, int bottom);

    bool tiles_[rows][columns] = {};
};

class shm_buffers {
public:
    shm_buffers() = default;
    ~shm_buffers();
    shm_buffers(const shm_buffers&) = delete;
    shm_buffers& operator=(const shm_buffers&) = delete;

    // Makes the pool on shm and the two buffers used in turn; name is the display, for why.
    bool open(wl_shm* shm, const std::string& name, std::string& why);

    // Whether a buffer is free to draw into.
    bool any_free() const;

    // Draws page into a free buffer (the one not on screen when it is free; a third, made now,
    // when both are held) and attaches it to surface with its damage against what is on
    // screen. The buffer keeps page's calls for its next redraw, taken by swapping them for
    // what it held. False, with why, when no buffer can be had.
    bool attach(wl_surface* surface, recorded_page& page, std::string& why);

private:
    static constexpr int count = 3;  // two in turn; the third only while both are held
    static constexpr int stride_bytes = page_width * 4;
    static constexpr std::size_t buffer_bytes = std::size_t{stride_bytes} * page_height;

    struct buffer {
        wl_buffer* wl = nullptr;
        std::uint32_t* pixels = nullptr;
        bool busy = false;   // attached and not yet released: the compositor may read it
        bool drawn = false;  // holds held, exactly as render or redraw left it
        recorded_page held;
    };

    bool make(int i, std::string& why);
    int pick(std::string& why);
    static void released(void* data, wl_buffer* wl);

    std::string name_;
    wl_shm_pool* pool_ = nullptr;
    int pool_fd_ = -1;
    void* pool_memory_ = nullptr;
    buffer buffers_[count];
    int front_ = -1;  // the buffer last attached: what the compositor shows
};

}  // namespace bgi
