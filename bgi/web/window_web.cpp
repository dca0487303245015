// The window side of the BGI layer in a web page: the window is a 640 x 480 canvas. A page has
// one thread, so there is no window thread: the program runs on the browser's thread a few
// turns a refresh (delay unwinds to the browser once its clock is ahead of real time,
// bgi/pause/pause_emscripten.cpp), and the browser calls present at the refresh after a visible
// change, before that refresh's turns (requestAnimationFrame). The core reaches this file
// only through bgi/core/window_port.h, and this file the core only through core_port.h.
#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/recorded_page.h"
#include "bgi/core/window_port.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// The canvas's side, in window_web.js.
extern "C" {

// Exported for the browser's frame callback, which calls it at the refresh after a request.
EMSCRIPTEN_KEEPALIVE void bgi_web_present();

// Makes the canvas, shows it at its own size under the page's "screen" element and sets the
// page's title. rgba is the picture the canvas is filled from, width * height pixels of R, G,
// B, A bytes. 0, with nothing left behind, when the browser gives no 2d context.
int web_window_open(const char* caption, void* rgba, int width, int height);

// Has bgi_web_present called at the next refresh (once, however often it is asked).
void web_window_request();

// Puts the picture's rectangle at (x, y), w x h, onto the canvas.
void web_window_put(int x, int y, int w, int h);

// No more presents, and the canvas is gone from the page.
void web_window_close();

}  // extern "C"

namespace bgi {
namespace {

// A present puts only the rows and columns that can have changed: the page is cut into
// bands of rows, and each band remembers the columns its calls reach.
constexpr int band_rows = 16;
constexpr int band_count = (page_height + band_rows - 1) / band_rows;

struct span {
    int left = page_width;  // empty while right < left
    int right = -1;
};
using dirty_bands = std::array<span, band_count>;

// What redraw can touch for c (call_bounds, bgi/core/recorded_page.h).
void mark(dirty_bands& bands, const page_call& c)
{
    const clip_rect r = call_bounds(c);
    if (is_empty(r))
        return;
    for (int b = r.top / band_rows; b <= r.bottom / band_rows; ++b) {
        span& s = bands[static_cast<std::size_t>(b)];
        s.left = std::min(s.left, r.left);
        s.right = std::max(s.right, r.right);
    }
}

void mark_all(dirty_bands& bands)
{
    for (span& s : bands)
        s = span{0, page_width - 1};
}

// 0x00RRGGBB as the canvas's bytes R, G, B, A (opaque), read as one little-endian word.
constexpr std::uint32_t canvas_pixel(std::uint32_t rgb)
{
    return 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}

// The canvas's pixel for each colour index: the core's raster draws straight into its bytes.
constexpr std::array<std::uint32_t, 16> canvas_colours = [] {
    std::array<std::uint32_t, 16> c{};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = canvas_pixel(palette[i]);
    return c;
}();

struct presenter {
    std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(page_bytes);  // the canvas's
    recorded_page shown;  // what the canvas shows, once drawn
    recorded_page next;
    bool drawn = false;
    std::uint64_t serial = 0;  // the visual page's when shown was copied
};

presenter* current = nullptr;
std::uint32_t presents = 0;

void present(presenter& p)
{
    if (p.drawn && visual_serial() == p.serial)
        return;
    p.serial = copy_visual_page(p.next);
    dirty_bands bands;
    const rgb_surface canvas{p.rgba.data(), page_width, page_height, page_width};
    // When both pages have a black base, only what their calls reach changes: redraw takes the
    // shown page's calls away and draws the next one's.
    if (p.drawn && p.shown.blank && p.next.blank) {
        for (const page_call& c : p.shown.calls)
            mark(bands, c);
        for (const page_call& c : p.next.calls)
            mark(bands, c);
        redraw(p.shown, p.next, canvas, canvas_colours.data());
    } else {
        render(p.next, canvas, canvas_colours.data());
        mark_all(bands);
    }
    std::swap(p.shown, p.next);
    p.drawn = true;
    for (int b = 0; b < band_count;) {
        const span& s = bands[static_cast<std::size_t>(b)];
        const int top = b * band_rows;
        if (s.right < s.left) {
            ++b;
            continue;
        }
        // Bands that change over the whole width go in one put.
        int end = b + 1;
        if (s.left == 0 && s.right == page_width - 1) {
            while (end < band_count && bands[static_cast<std::size_t>(end)].left == 0 &&
                   bands[static_cast<std::size_t>(end)].right == page_width - 1)
                ++end;
        }
        const int bottom = std::min(end * band_rows, page_height);
        web_window_put(s.left, top, s.right - s.left + 1, bottom - top);
        b = end;
    }
    ++presents;
}

}  // namespace

bool window_open(const char* caption)
{
    auto* p = new presenter;
    if (web_window_open(caption, p->rgba.data(), page_width, page_height) == 0) {
        delete p;
        return false;
    }
    current = p;
    web_window_request();
    return true;
}

// Called on the browser's one thread, which presents only once the program pauses: the
// refresh after that shows the page as it is then.
void window_changed()
{
    if (current != nullptr)
        web_window_request();
}

void window_close()
{
    if (current == nullptr)
        return;
    web_window_close();
    delete current;
    current = nullptr;
}

}  // namespace bgi

void bgi_web_present()
{
    if (bgi::current != nullptr)
        bgi::present(*bgi::current);
}

// Presents made so far: for measurements in the page.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t bgi_web_presents() { return bgi::presents; }
