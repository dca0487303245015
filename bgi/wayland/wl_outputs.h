// The outputs and the scale they ask of the window: each wl_output's scale, which of them the
// surface is on, and the compositor's preferred fractional scale where it offers one. Used by
// the Wayland backend (window_wayland.cpp) only, on the window thread.
#pragma once

#include "bgi/core/pages.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct wl_output;
struct wl_registry;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;

namespace bgi {

class wl_outputs {
public:
    // changed is called whenever what wanted() says may have changed.
    explicit wl_outputs(std::function<void()> changed) : changed_(std::move(changed)) {}
    ~wl_outputs();
    wl_outputs(const wl_outputs&) = delete;
    wl_outputs& operator=(const wl_outputs&) = delete;

    // A global the registry offers: bound when it is a wl_output or the fractional scale
    // manager; whether it was one of them.
    bool offer(wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version);
    // A global gone: forgotten when it was an output.
    void remove(std::uint32_t name);

    bool fractional_offered() const { return fractional_manager_ != nullptr; }
    // Follows which outputs surface is on and, with fractional, the compositor's preferred
    // scale for it (only where the window shows its buffers through a viewport).
    void watch(wl_surface* surface, bool fractional);
    // Lets go of what watch made for the surface, before the surface goes.
    void unwatch();

    // How the window is to show: each page pixel a square of scale x scale device pixels, at
    // the top left of buffers of buffer_width x buffer_height, the window width x height in the
    // compositor's units.
    struct layout {
        int scale = 1;
        int buffer_width = page_width, buffer_height = page_height;
        int width = page_width, height = page_height;
        bool operator==(const layout& o) const
        {
            return scale == o.scale && buffer_width == o.buffer_width &&
                   buffer_height == o.buffer_height && width == o.width && height == o.height;
        }
        bool operator!=(const layout& o) const { return !(*this == o); }
    };
    // N, the scale: that of the outputs the surface is on (or, before it is on any, the largest
    // of them all), 1 to shm_buffers::max_scale; buffers 640N x 480N shown at 640 x 480 units.
    // At the compositor's preferred fractional scale s, the largest whole number not above s
    // (at least 1): a larger one would split page pixels, as 2 squeezed into 1.5 shows them 2
    // and 1 device pixels wide in turn. The window is then the buffer's own size, buffer / s
    // units, so that the compositor maps each buffer pixel to one device pixel; where 640N / s
    // is no whole number of units (at 1.5, 426.67) the buffer is widened by black columns (and
    // rows) to the next size that is (642 at 1.5, shown at 428 units). Where that would take
    // more than an eighth of the page, the window is 640N / s rounded to the nearest unit.
    layout wanted() const;

private:
    int wanted_scale() const;

    // An output and its scale, and whether the surface is on it.
    struct output {
        wl_output* wl = nullptr;
        std::uint32_t name = 0;
        int scale = 1;
        bool entered = false;
    };
    output* output_of(const wl_output* wl);

    static void output_geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t, const char*, const char*, std::int32_t)
    {}
    static void output_mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
                            std::int32_t)
    {}
    static void output_done(void* data, wl_output*) { static_cast<wl_outputs*>(data)->changed_(); }
    static void output_scale(void* data, wl_output* wl, std::int32_t factor);
    static void output_text(void*, wl_output*, const char*) {}  // name, description: version 4
    static void surface_enter(void* data, wl_surface*, wl_output* wl);
    static void surface_leave(void* data, wl_surface*, wl_output* wl);
    static void preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale);

    std::function<void()> changed_;
    std::vector<output> outputs_;
    wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
    wp_fractional_scale_v1* fractional_ = nullptr;
    // The compositor's preferred scale in 120ths, 0 until it says.
    std::uint32_t preferred_120ths_ = 0;
};

}  // namespace bgi
