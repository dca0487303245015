// The window's wl_shm buffers: XRGB8888 (the raster's own layout) in one memfd pool, which one
// a present draws into, and the damage it sends. At a scale N above 1 a buffer is N times as
// wide and high, each page pixel an N x N block widened from the page's own 640 x 480 picture,
// tile by damaged tile. A buffer may be wider and higher than that: the page is then at its
// top left, the rest black, never written. A buffer the compositor still holds is never
// written. Used by the Wayland backend (window_wayland.cpp) only, on the window thread.
#pragma once

#include "bgi/core/pages.h"
#include "bgi/core/recorded_page.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Sends the marked tiles as damage to a buffer scale times the page's size: rows of tiles,
    // each row's runs merged with the same runs in the rows below, each rectangle grown by a
    // buffer pixel within the buffer.
    void send(wl_surface* surface, int scale) const;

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

    // The most device pixels a page pixel is widened to: more would be buffers of hundreds of
    // MiB for a scale no output has.
    static constexpr int max_scale = 4;

    // Makes the pool on shm and the two buffers used in turn, each page pixel scale x scale
    // (1 to max_scale), width x height pixels (at least the page's size times scale); name is
    // the display, for why.
    bool open(wl_shm* shm, const std::string& name, int scale, int width, int height,
              std::string& why);
    int scale() const { return scale_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Whether a buffer is free to draw into.
    bool any_free() const;

    // Draws page into a free buffer (the one not on screen when it is free; a third, made now,
    // when both are held) and attaches it to surface with its damage against what is on
    // screen. The buffer keeps page's calls for its next redraw, taken by swapping them for
    // what it held. False, with why, when no buffer can be had.
    bool attach(wl_surface* surface, recorded_page& page, std::string& why);

private:
    static constexpr int count = 3;  // two in turn; the third only while both are held

    struct buffer {
        wl_buffer* wl = nullptr;
        std::uint32_t* pixels = nullptr;
        bool busy = false;   // attached and not yet released: the compositor may read it
        bool drawn = false;  // holds held, exactly as render or redraw left it
        recorded_page held;
    };

    bool make(int i, std::string& why);
    int pick(std::string& why);
    // Draws page into b at a scale above 1: the page's picture first, then the tiles where b
    // differs from it widened into b.
    void draw_scaled(buffer& b, const recorded_page& page);
    static void released(void* data, wl_buffer* wl);

    std::string name_;
    int scale_ = 1;
    int width_ = page_width, height_ = page_height;
    int stride_bytes_ = page_width * 4;
    std::size_t buffer_bytes_ = std::size_t{page_width} * 4 * page_height;
    // Above scale 1, the page's picture at its own size: what the front buffer shows, before
    // widening.
    std::unique_ptr<std::uint32_t[]> picture_;
    wl_shm_pool* pool_ = nullptr;
    int pool_fd_ = -1;
    void* pool_memory_ = nullptr;
    buffer buffers_[count];
    int front_ = -1;  // the buffer last attached: what the compositor shows
};

}  // namespace bgi
