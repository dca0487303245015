// The outputs' scales, where the surface is, and the preferred fractional scale.
#include "bgi/wayland/wl_outputs.h"

#include "bgi/wayland/wl_buffers.h"

#include <fractional-scale-v1-client-protocol.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace bgi {

wl_outputs::~wl_outputs()
{
    unwatch();
    if (fractional_manager_)
        wp_fractional_scale_manager_v1_destroy(fractional_manager_);
    for (const output& o : outputs_)
        wl_output_destroy(o.wl);
}

bool wl_outputs::offer(wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version)
{
    static const wl_output_listener output_listener = {output_geometry, output_mode, output_done,
                                                       output_scale,    output_text, output_text};
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // Version 2 brings the scale; an output of version 1 is at scale 1.
        output o;
        o.name = name;
        o.wl = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(o.wl, &output_listener, this);
        outputs_.push_back(o);
        return true;
    }
    if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        if (!fractional_manager_)
            fractional_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
                wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
        return true;
    }
    return false;
}

void wl_outputs::remove(std::uint32_t name)
{
    const auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                                   [&](const output& o) { return o.name == name; });
    if (gone == outputs_.end())
        return;
    wl_output_destroy(gone->wl);
    outputs_.erase(gone);
    changed_();
}

void wl_outputs::watch(wl_surface* surface, bool fractional)
{
    static const wl_surface_listener surface_listener = {surface_enter, surface_leave};
    static const wp_fractional_scale_v1_listener fractional_listener = {preferred_scale};
    wl_surface_add_listener(surface, &surface_listener, this);
    if (fractional && fractional_manager_) {
        fractional_ =
            wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager_, surface);
        wp_fractional_scale_v1_add_listener(fractional_, &fractional_listener, this);
    }
}

void wl_outputs::unwatch()
{
    if (fractional_)
        wp_fractional_scale_v1_destroy(fractional_);
    fractional_ = nullptr;
}

wl_outputs::output* wl_outputs::output_of(const wl_output* wl)
{
    for (output& o : outputs_) {
        if (o.wl == wl)
            return &o;
    }
    return nullptr;  // another's binding (libdecor's plugin binds outputs too)
}

void wl_outputs::output_scale(void* data, wl_output* wl, std::int32_t factor)
{
    // Applied at the output's done, with the rest of what it sent.
    if (output* o = static_cast<wl_outputs*>(data)->output_of(wl))
        o->scale = std::clamp(factor, 1, shm_buffers::max_scale);
}

void wl_outputs::surface_enter(void* data, wl_surface*, wl_output* wl)
{
    auto* self = static_cast<wl_outputs*>(data);
    if (output* o = self->output_of(wl)) {
        o->entered = true;
        self->changed_();
    }
}

void wl_outputs::surface_leave(void* data, wl_surface*, wl_output* wl)
{
    auto* self = static_cast<wl_outputs*>(data);
    if (output* o = self->output_of(wl)) {
        o->entered = false;
        self->changed_();
    }
}

void wl_outputs::preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale)
{
    auto* self = static_cast<wl_outputs*>(data);
    self->preferred_120ths_ = scale;
    self->changed_();
}

int wl_outputs::wanted_scale() const
{
    if (fractional_ && preferred_120ths_ > 0)
        return static_cast<int>(
            std::clamp<std::uint32_t>(preferred_120ths_ / 120, 1, shm_buffers::max_scale));
    // Before the window is on an output, the largest of them: the first picture is then sharp
    // where there is one output, as there mostly is.
    int on = 0, any = 1;
    for (const output& o : outputs_) {
        any = std::max(any, o.scale);
        if (o.entered)
            on = std::max(on, o.scale);
    }
    return on > 0 ? on : any;
}

wl_outputs::layout wl_outputs::wanted() const
{
    const int n = wanted_scale();
    layout l{n, page_width * n, page_height * n, page_width, page_height};
    if (!fractional_ || preferred_120ths_ == 0)
        return l;
    // s = p / 120 = num / den in lowest terms: buffer / s is whole where num divides buffer.
    const std::uint64_t p = preferred_120ths_;
    const std::uint64_t num = p / std::gcd(p, std::uint64_t{120});
    const auto fit = [&](int& buffer, int& units) {
        const std::uint64_t page = static_cast<std::uint64_t>(buffer);
        const std::uint64_t whole = (page + num - 1) / num * num;
        if (whole - page <= page / 8) {
            buffer = static_cast<int>(whole);
            units = static_cast<int>(whole * 120 / p);
            return;
        }
        // The nearest whole unit: the compositor rounds each edge to the device pixel.
        units = static_cast<int>(std::max<std::uint64_t>((2 * page * 120 + p) / (2 * p), 1));
    };
    fit(l.buffer_width, l.width);
    fit(l.buffer_height, l.height);
    return l;
}

}  // namespace bgi
