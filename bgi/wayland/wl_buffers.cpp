// The window's wl_shm buffers and their damage.
#include "bgi/wayland/wl_buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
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

void damage_tiles::send(wl_surface* surface, int scale) const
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
            // A buffer pixel wider all round: a compositor that scales the buffer filters each
            // pixel it shows from its neighbours too, and repaints only what the damage covers.
            const int span = tile * scale;
            const int left = std::max(x * span - 1, 0);
            const int top = std::max(y * span - 1, 0);
            const int far_right = std::min((right + 1) * span + 1, page_width * scale);
            const int far_bottom = std::min((bottom + 1) * span + 1, page_height * scale);
            wl_surface_damage_buffer(surface, left, top, far_right - left, far_bottom - top);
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
        ::munmap(pool_memory_, buffer_bytes_ * count);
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
    b.wl = wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(buffer_bytes_ * i), width_,
                                     height_, stride_bytes_, WL_SHM_FORMAT_XRGB8888);
    if (!b.wl) {
        why = "cannot make a buffer for the Wayland compositor at " + name_;
        return false;
    }
    wl_buffer_add_listener(b.wl, &listener, this);
    b.pixels =
        reinterpret_cast<std::uint32_t*>(static_cast<char*>(pool_memory_) + buffer_bytes_ * i);
    return true;
}

bool shm_buffers::open(wl_shm* shm, const std::string& name, int scale, int width, int height,
                       std::string& why)
{
    name_ = name;
    scale_ = std::clamp(scale, 1, max_scale);
    width_ = std::max(width, page_width * scale_);
    height_ = std::max(height, page_height * scale_);
    stride_bytes_ = width_ * 4;
    buffer_bytes_ =
        std::size_t{static_cast<unsigned>(stride_bytes_)} * static_cast<unsigned>(height_);
    // Under an address-space limit even the picture may not fit: a failure, not an exception.
    if (scale_ > 1) {
        picture_.reset(new (std::nothrow) std::uint32_t[std::size_t{page_width} * page_height]());
        if (!picture_) {
            why = std::string("cannot make the window's buffers: ") + std::strerror(ENOMEM);
            return false;
        }
    }
    const std::size_t bytes = buffer_bytes_ * count;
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

namespace {

// One page row's pixels from left to right, widened into the N buffer rows of their blocks
// (width pixels apart): N stores a pixel, then N - 1 row copies. N fixed, so they are unrolled.
template <std::ptrdiff_t N>
void widen_row(const std::uint32_t* from, std::uint32_t* to, std::ptrdiff_t left,
               std::ptrdiff_t right, std::ptrdiff_t width)
{
    for (std::ptrdiff_t x = left; x < right; ++x)
        for (std::ptrdiff_t k = 0; k < N; ++k)
            to[x * N + k] = from[x];
    for (std::ptrdiff_t k = 1; k < N; ++k)
        std::copy(to + left * N, to + right * N, to + width * k + left * N);
}

}  // namespace

void shm_buffers::draw_scaled(buffer& b, const recorded_page& page)
{
    // The picture shows the front buffer's page, the last one drawn.
    const rgb_surface picture{picture_.get(), page_width, page_height, page_width};
    if (front_ >= 0 && buffers_[front_].drawn)
        redraw(buffers_[front_].held, page, picture);
    else
        render(page, picture);
    damage_tiles stale;  // where b differs from page: what it held and what page draws
    if (b.drawn) {
        stale.mark_page(b.held);
        stale.mark_page(page);
    } else {
        stale.mark_all();
    }
    const int n = scale_;
    const int width = width_;
    // Each row of tiles a run of marked ones at a time.
    for (int row = 0; row < damage_tiles::rows; ++row) {
        for (int column = 0; column < damage_tiles::columns; ++column) {
            if (!stale.marked(column, row))
                continue;
            int last = column;
            while (last + 1 < damage_tiles::columns && stale.marked(last + 1, row))
                ++last;
            const int left = column * damage_tiles::tile;
            const int right = std::min((last + 1) * damage_tiles::tile, page_width);
            const int top = row * damage_tiles::tile;
            const int bottom = std::min(top + damage_tiles::tile, page_height);
            for (int y = top; y < bottom; ++y) {
                const std::uint32_t* from = picture_.get() + std::size_t{page_width} * y;
                std::uint32_t* to = b.pixels + std::size_t{static_cast<unsigned>(width)} * y * n;
                switch (n) {
                case 2: widen_row<2>(from, to, left, right, width); break;
                case 3: widen_row<3>(from, to, left, right, width); break;
                default: widen_row<max_scale>(from, to, left, right, width); break;
                }
            }
            column = last;
        }
    }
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
    if (scale_ > 1) {
        draw_scaled(b, page);
    } else {
        const rgb_surface out{b.pixels, page_width, page_height, width_};
        if (b.drawn)
            redraw(b.held, page, out);
        else
            render(page, out);
    }
    std::swap(page, b.held);  // what the buffer holds now, taken rather than copied
    b.drawn = true;
    wl_surface_attach(surface, b.wl, 0, 0);
    damage.send(surface, scale_);
    if (front_ < 0)  // the first of these buffers: the black beside the page too
        wl_surface_damage_buffer(surface, 0, 0, width_, height_);
    b.busy = true;
    front_ = i;
    return true;
}

}  // namespace bgi
