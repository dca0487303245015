// The window's wl_shm buffers and their damage.
#include "bgi/wayland/wl_buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace bgi {

void damage_tiles::mark(int left, int top, int right, int bottom)
{
    left = std::max(left, 0) / tile;
    top = std::max(top, 0) / tile;
    right = std::min(right, page_width - 1);
    bottom = std::min(bottom, page_height - 1);
    for (int y = top; y <= bottom / tile && bottom >= 0; ++y)
        for (int x = left; x <= right / tile && right >= 0; ++x)
            tiles_[y][x] = true;
}

void damage_tiles::mark_all() { mark(0, 0, page_width - 1, page_height - 1); }

void damage_tiles::mark_page(const recorded_page& p)
{
    if (!p.blank) {
        mark_all();
        return;
    }
    for (const page_call& c : p.calls) {
        const clip_rect r = call_bounds(c);
        if (!is_empty(r))
            mark(r.left, r.top, r.right, r.bottom);
    }
}

void damage_tiles::send(wl_surface* surface) const
{
    bool sent[rows][columns] = {};
    const auto open = [&](int row, int column) {
        return tiles_[row][column] && !sent[row][column];
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            if (!open(y, x))
                continue;
            int right = x;
            while (right + 1 < columns && open(y, right + 1))
                ++right;
            const auto row_matches = [&](int row) {
                for (int i = x; i <= right; ++i) {
                    if (!open(row, i))
                        return false;
                }
                return true;
            };
            int bottom = y;
            while (bottom + 1 < rows && row_matches(bottom + 1))
                ++bottom;
            for (int row = y; row <= bottom; ++row)
                std::fill(&sent[row][x], &sent[row][right] + 1, true);
            wl_surface_damage_buffer(surface, x * tile, y * tile, (right - x + 1) * tile,
                                     (bottom - y + 1) * tile);
        }
    }
}

shm_buffers::~shm_buffers()
{
    for (buffer& b : buffers_) {
        if (b.wl)
            wl_buffer_destroy(b.wl);
    }
    if (pool_)
        wl_shm_pool_destroy(pool_);
    if (pool_memory_)
        ::munmap(pool_memory_, buffer_bytes * count);
    if (pool_fd_ >= 0)
        ::close(pool_fd_);
}

void shm_buffers::released(void* data, wl_buffer* wl)
{
    auto* self = static_cast<shm_buffers*>(data);
    for (buffer& b : self->buffers_) {
        if (b.wl == wl)
            b.busy = false;
    }
}

bool shm_buffers::make(int i, std::string& why)
{
    static const wl_buffer_listener listener = {released};
    buffer& b = buffers_[i];
    b.wl = wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(buffer_bytes * i), page_width,
                                     page_height, stride_bytes, WL_SHM_FORMAT_XRGB8888);
    if (!b.wl) {
        why = "cannot make a buffer for the Wayland compositor at " + name_;
        return false;
    }
    wl_buffer_add_listener(b.wl, &listener, this);
    b.pixels =
        reinterpret_cast<std::uint32_t*>(static_cast<char*>(pool_memory_) + buffer_bytes * i);
    return true;
}

bool shm_buffers::open(wl_shm* shm, const std::string& name, std::string& why)
{
    name_ = name;
    const std::size_t bytes = buffer_bytes * count;
    pool_fd_ = ::memfd_create("snowfall", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (pool_fd_ < 0 || ::ftruncate(pool_fd_, static_cast<off_t>(bytes)) != 0) {
        why = std::string("cannot make the window's buffers: ") + std::strerror(errno);
        return false;
    }
    // The compositor maps the pool too; sealed, it can trust its size never shrinks.
    ::fcntl(pool_fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pool_fd_, 0);
    if (memory == MAP_FAILED) {
        why = std::string("cannot map the window's buffers: ") + std::strerror(errno);
        return false;
    }
    pool_memory_ = memory;
    pool_ = wl_shm_create_pool(shm, pool_fd_, static_cast<std::int32_t>(bytes));
    // The third buffer is made when it is first needed.
    return make(0, why) && make(1, why);
}

bool shm_buffers::any_free() const
{
    return std::any_of(std::begin(buffers_), std::end(buffers_),
                       [](const buffer& b) { return !b.busy; });
}

// The buffer not on screen if it is free, else any free one, else the third made now; -1,
// with why, when there is none.
int shm_buffers::pick(std::string& why)
{
    int pick = -1;
    for (int i = 0; i < count; ++i) {
        if (buffers_[i].wl && !buffers_[i].busy && (pick < 0 || pick == front_))
            pick = i;
    }
    if (pick >= 0)
        return pick;
    pick = count - 1;
    if (buffers_[pick].wl) {
        why = "no free buffer for the Wayland compositor at " + name_;
        return -1;
    }
    return make(pick, why) ? pick : -1;
}

bool shm_buffers::attach(wl_surface* surface, recorded_page& page, std::string& why)
{
    const int i = pick(why);
    if (i < 0)
        return false;
    buffer& b = buffers_[i];
    // Damage says what differs from what is on screen (the front buffer's picture), not from
    // what this buffer held: a compositor keeps only what it last showed.
    damage_tiles damage;
    if (front_ < 0 || !buffers_[front_].drawn) {
        damage.mark_all();
    } else {
        damage.mark_page(buffers_[front_].held);
        damage.mark_page(page);
    }
    const rgb_surface out{b.pixels, page_width, page_height, page_width};
    if (b.drawn)
        redraw(b.held, page, out);
    else
        render(page, out);
    std::swap(page, b.held);  // what the buffer holds now, taken rather than copied
    b.drawn = true;
    wl_surface_attach(surface, b.wl, 0, 0);
    damage.send(surface);
    b.busy = true;
    front_ = i;
    return true;
}

}  // namespace bgi
