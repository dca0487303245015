// The window on a Wayland compositor: an xdg_toplevel showing wl_shm buffers the raster draws
// into, one present per frame callback. Title bars come from the compositor (xdg-decoration)
// where it draws them, else from libdecor (wl_libdecor.h). The connection and its dispatch are
// in wl_connect.h, the buffers in wl_buffers.h, the outputs and the scale they ask for in
// wl_outputs.h. All of it runs on the window thread.
//
// On a high-density output every page pixel is a square of N x N whole device pixels: at an
// integer scale N (the largest of the outputs it is on) the window stays 640 x 480 in the
// compositor's units, its buffers N times as wide and high with that buffer scale; at a
// fractional scale s, where the compositor offers wp_fractional_scale_v1 and wp_viewporter, N
// is the largest whole number not above s and the viewport shows the buffer at its own device
// size, buffer / s units (wl_outputs::wanted). Either way no page pixel is ever split.
#include "bgi/wayland/window_wayland.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/wayland/wl_buffers.h"
#include "bgi/wayland/wl_connect.h"
#include "bgi/wayland/wl_libdecor.h"
#include "bgi/wayland/wl_outputs.h"
#include "bgi/window/waker.h"

#include <viewporter-client-protocol.h>
#include <wayland-client.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

// How long a compositor may take to answer during the start: long enough for one that is busy
// or stopped for a while, short enough that one that never answers is a failure, not a hang.
constexpr std::chrono::seconds answer_limit{20};
constexpr std::chrono::milliseconds poll_slice{100};
// A compositor sends no frame callbacks to a window nobody can see (another workspace,
// minimised), and says nothing else about it: a callback that has not come this long after its
// commit means the window cannot be seen. Well above any refresh interval (a 24 Hz output, or
// one slowed by variable refresh, is 12 of its refreshes), yet soon enough that the frames
// made meanwhile cost little. A compositor merely slow to answer only pauses the program until
// it does.
constexpr std::chrono::milliseconds unseen_after{500};

// What libdecor's cairo plugin needs besides the window's own: cairo, pango and fontconfig with
// their caches, and a thread of pango's with its stack and malloc arena. They do not survive
// every failed allocation (fontconfig crashes, glib aborts when the thread cannot be made), so
// under an address-space limit that leaves less, libdecor is not tried at all (on weston, starts
// with somewhat less failed now and then).
constexpr unsigned long long libdecor_room = 192ull << 20;

class wayland_backend final : public window_backend {
public:
    wayland_backend() : outputs_([this] { follow_scale(); }) {}
    ~wayland_backend() override;

    bool open(const window_request& request, std::string& why) override;
    std::chrono::nanoseconds refresh_period() const override { return {}; }
    window_event wait(waker& wake, std::chrono::nanoseconds timeout) override;
    bool present(recorded_page& page, std::string& why) override;
    unsigned long long presents() const override { return presents_; }

private:
    // Whether a present may go out: a frame callback has come since the last, and a buffer is
    // free.
    bool present_ready() const;
    // One pass over the connection, libdecor's share first; false, with why, when the window
    // cannot go on.
    bool pass(waker& wake, std::chrono::nanoseconds timeout, bool& timed_out, std::string& why);
    // Dispatches until done is set; false, with why, on a broken connection or at the deadline.
    bool dispatch_until(const bool& done, steady::time_point deadline, std::string& why);
    bool roundtrip(steady::time_point deadline, std::string& why);
    bool bind_globals(steady::time_point deadline, std::string& why);
    bool choose_decorations(const window_request& request, bool& use_libdecor, std::string& why);
    void make_toplevel(const window_request& request);
    bool make_libdecor_frame(const window_request& request, std::string& why);
    // Follows how the outputs want the window shown (wl_outputs::wanted): its buffers and,
    // through the viewport, its size in the compositor's units.
    void follow_scale();
    // Gives the window width x height in the compositor's units: the viewport's destination,
    // the opaque region and the fixed size of the toplevel or libdecor's frame.
    void size_window(int width, int height);

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void global_remove(void* data, wl_registry*, std::uint32_t name);
    static void ping(void*, xdg_wm_base* base, std::uint32_t serial)
    {
        xdg_wm_base_pong(base, serial);
    }
    static void surface_configure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
    static void toplevel_close(void* data, xdg_toplevel*)
    {
        static_cast<wayland_backend*>(data)->close_asked_ = true;
    }
    static void toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}
    static void frame_done(void* data, wl_callback* callback, std::uint32_t);
    static void sync_done(void* data, wl_callback* callback, std::uint32_t)
    {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }

    static const wl_registry_listener registry_listener;
    static const xdg_wm_base_listener wm_base_listener;
    static const xdg_surface_listener surface_listener;
    static const xdg_toplevel_listener toplevel_listener;
    static const wl_callback_listener frame_listener;
    static const wl_callback_listener sync_listener;

    // Declared first, so it is destroyed last: every proxy below goes before the display.
    wl_connection link_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
    bool subcompositor_offered_ = false;  // libdecor's plugin makes its title bar a subsurface
    wp_viewporter* viewporter_ = nullptr;
    wl_outputs outputs_;
    wl_surface* surface_ = nullptr;
    // With both fractional scaling and a viewporter: the buffers shown through the viewport at
    // 640 x 480, at the compositor's preferred scale.
    wp_viewport* viewport_ = nullptr;
    int buffer_scale_ = 1;          // what wl_surface.set_buffer_scale last said
    bool rescale_pending_ = false;  // the scale changed: the page is to be shown anew
    wl_outputs::layout layout_;     // how the window shows now
    // A layout whose buffers could not be made (too little memory), scale 0 for none: not
    // tried again until another is wanted.
    wl_outputs::layout unmade_{0};
    // A wait said repaint while a present could go out too: the next wait says ready at once,
    // for no frame callback will come to say it (none is asked for until that present).
    bool ready_unsaid_ = false;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    std::unique_ptr<wl_libdecor> decor_;  // when libdecor draws the title bar
    std::unique_ptr<shm_buffers> buffers_;
    wl_callback* frame_ = nullptr;
    steady::time_point committed_at_;  // when frame_ was asked for
    bool seen_ = true;                 // what set_window_visible last said
    bool configured_ = false;
    bool mapped_ = false;  // a buffer has been attached
    bool close_asked_ = false;
    unsigned long long presents_ = 0;
};

const wl_registry_listener wayland_backend::registry_listener = {global, global_remove};
const xdg_wm_base_listener wayland_backend::wm_base_listener = {ping};
const xdg_surface_listener wayland_backend::surface_listener = {surface_configure};
const xdg_toplevel_listener wayland_backend::toplevel_listener = {
    toplevel_configure, toplevel_close, toplevel_bounds, toplevel_capabilities};
const wl_callback_listener wayland_backend::frame_listener = {frame_done};
const wl_callback_listener wayland_backend::sync_listener = {sync_done};

wayland_backend::~wayland_backend()
{
    if (frame_)
        wl_callback_destroy(frame_);
    buffers_.reset();
    decor_.reset();  // its xdg_surface goes before our wl_surface
    if (decoration_)
        zxdg_toplevel_decoration_v1_destroy(decoration_);
    outputs_.unwatch();
    if (viewport_)
        wp_viewport_destroy(viewport_);
    if (toplevel_)
        xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_)
        xdg_surface_destroy(xdg_surface_);
    if (surface_)
        wl_surface_destroy(surface_);
    if (decoration_manager_)
        zxdg_decoration_manager_v1_destroy(decoration_manager_);
    if (viewporter_)
        wp_viewporter_destroy(viewporter_);
    if (wm_base_)
        xdg_wm_base_destroy(wm_base_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
}

void wayland_backend::global(void* data, wl_registry* registry, std::uint32_t name,
                             const char* interface, std::uint32_t version)
{
    auto* self = static_cast<wayland_backend*>(data);
    if (self->outputs_.offer(registry, name, interface, version))
        return;
    const std::string what = interface;
    if (what == wl_compositor_interface.name && version >= 4 && !self->compositor_) {
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (what == wl_shm_interface.name && !self->shm_) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (what == xdg_wm_base_interface.name && !self->wm_base_) {
        self->wm_base_ =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(self->wm_base_, &wm_base_listener, self);
    } else if (what == wl_subcompositor_interface.name) {
        self->subcompositor_offered_ = true;
    } else if (what == zxdg_decoration_manager_v1_interface.name && !self->decoration_manager_) {
        self->decoration_manager_ = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (what == wp_viewporter_interface.name && !self->viewporter_) {
        self->viewporter_ = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    }
}

void wayland_backend::global_remove(void* data, wl_registry*, std::uint32_t name)
{
    static_cast<wayland_backend*>(data)->outputs_.remove(name);
}

void wayland_backend::follow_scale()
{
    const wl_outputs::layout wanted = outputs_.wanted();
    if (wanted != unmade_)
        unmade_ = {0};
    if (buffers_ && wanted != layout_ && wanted != unmade_)
        rescale_pending_ = true;
}

void wayland_backend::size_window(int width, int height)
{
    if (viewport_)
        wp_viewport_set_destination(viewport_, width, height);
    wl_region* opaque = wl_compositor_create_region(compositor_);
    wl_region_add(opaque, 0, 0, width, height);
    wl_surface_set_opaque_region(surface_, opaque);
    wl_region_destroy(opaque);
    if (toplevel_) {
        xdg_toplevel_set_min_size(toplevel_, width, height);
        xdg_toplevel_set_max_size(toplevel_, width, height);
    }
    if (decor_ && decor_->in_use())
        decor_->resize(width, height);
}

void wayland_backend::surface_configure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    auto* self = static_cast<wayland_backend*>(data);
    xdg_surface_ack_configure(surface, serial);
    self->configured_ = true;
    // An ack takes effect with the next commit; once the window shows, that may be a while.
    if (self->mapped_)
        wl_surface_commit(self->surface_);
}

void wayland_backend::frame_done(void* data, wl_callback* callback, std::uint32_t)
{
    auto* self = static_cast<wayland_backend*>(data);
    wl_callback_destroy(callback);
    if (self->frame_ == callback)
        self->frame_ = nullptr;
    if (!self->seen_) {
        self->seen_ = true;
        set_window_visible(true);
    }
}

bool wayland_backend::pass(waker& wake, std::chrono::nanoseconds timeout, bool& timed_out,
                           std::string& why)
{
    // libdecor's plugin may have work of its own on the connection, as GLFW and SDL let it.
    const int decor_events = decor_ ? decor_->dispatch() : 0;
    if (decor_ && !decor_->failure().empty()) {
        why = decor_->failure();
        return false;
    }
    if (decor_events < 0) {
        why = link_.broken();
        return false;
    }
    const wl_connection::pass_outcome out = link_.pass(wake, timeout, decor_events > 0);
    if (out.failed) {
        why = link_.broken();
        return false;
    }
    timed_out = out.timed_out;
    return true;
}

bool wayland_backend::dispatch_until(const bool& done, steady::time_point deadline,
                                     std::string& why)
{
    waker never;  // never opened: the start waits for the compositor alone
    std::chrono::milliseconds quiet{0};
    while (!done) {
        // The deadline is also counted in polls that ran out, so a clock that stands still
        // cannot make a silent compositor a hang.
        const auto left = deadline - steady::now();
        if (left <= steady::duration::zero() || quiet >= answer_limit) {
            why = "the Wayland compositor at " + link_.name() + " did not answer within " +
                  std::to_string(answer_limit.count()) + " seconds";
            return false;
        }
        const auto slice = std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                std::chrono::milliseconds(1),
            poll_slice);
        bool timed_out = false;
        if (!pass(never, slice, timed_out, why))
            return false;
        if (timed_out)
            quiet += slice;
    }
    return true;
}

bool wayland_backend::roundtrip(steady::time_point deadline, std::string& why)
{
    bool done = false;
    wl_callback* cb = wl_display_sync(link_.display());
    wl_callback_add_listener(cb, &sync_listener, &done);
    // The callback frees itself when it comes; the display's teardown frees no proxy.
    if (dispatch_until(done, deadline, why))
        return true;
    if (!done)
        wl_callback_destroy(cb);
    return false;
}

bool wayland_backend::bind_globals(steady::time_point deadline, std::string& why)
{
    registry_ = wl_display_get_registry(link_.display());
    wl_registry_add_listener(registry_, &registry_listener, this);
    if (!roundtrip(deadline, why))
        return false;
    const char* missing = !compositor_ ? "wl_compositor version 4"
                          : !shm_      ? "wl_shm"
                          : !wm_base_  ? "xdg_wm_base"
                                       : nullptr;
    if (missing)
        why = "the Wayland compositor at " + link_.name() + " offers no " + missing;
    return !missing;
}

// Without a title bar the window could not be closed with a button; where X is there too, its
// window manager draws one.
bool wayland_backend::choose_decorations(const window_request& request, bool& use_libdecor,
                                         std::string& why)
{
    use_libdecor = false;
    if (decoration_manager_)
        return true;
    // Too little room is a failure even without X: the window would have title bars but for it.
    if (subcompositor_offered_ && request.address_room < libdecor_room) {
        why = "not enough memory for libdecor's title bars on the Wayland compositor at " +
              link_.name() + ": the address-space limit leaves " +
              std::to_string(request.address_room >> 10) + " KiB, they need " +
              std::to_string(libdecor_room >> 10);
        return false;
    }
    auto decor = std::make_unique<wl_libdecor>();
    std::string decor_why;
    // libdecor's plugin takes wl_subcompositor for granted and crashes without it.
    if (subcompositor_offered_)
        use_libdecor = decor->load(decor_why);
    else
        decor_why = "offers no wl_subcompositor, which libdecor needs";
    if (use_libdecor)
        decor_ = std::move(decor);
    else if (request.fallback_reachable)
        why = "no window decorations: the Wayland compositor at " + link_.name() +
              " draws none and " + decor_why;
    return use_libdecor || !request.fallback_reachable;
}

void wayland_backend::make_toplevel(const window_request& request)
{
    xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
    xdg_surface_add_listener(xdg_surface_, &surface_listener, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    xdg_toplevel_add_listener(toplevel_, &toplevel_listener, this);
    xdg_toplevel_set_title(toplevel_, request.caption);
    xdg_toplevel_set_app_id(toplevel_, "snowfall");
    xdg_toplevel_set_min_size(toplevel_, page_width, page_height);
    xdg_toplevel_set_max_size(toplevel_, page_width, page_height);
    if (decoration_manager_) {
        decoration_ =
            zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager_, toplevel_);
        zxdg_toplevel_decoration_v1_set_mode(decoration_,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    wl_surface_commit(surface_);
}

bool wayland_backend::make_libdecor_frame(const window_request& request, std::string& why)
{
    if (decor_->decorate(link_.display(), surface_, request.caption, link_.name(), configured_,
                         close_asked_))
        return true;
    why = "libdecor cannot decorate windows on the Wayland compositor at " + link_.name();
    return false;
}

bool wayland_backend::open(const window_request& request, std::string& why)
{
    const auto deadline = steady::now() + answer_limit;
    bool use_libdecor = false;
    if (!link_.connect(answer_limit, why) || !bind_globals(deadline, why) ||
        !choose_decorations(request, use_libdecor, why))
        return false;
    surface_ = wl_compositor_create_surface(compositor_);
    const bool fractional = viewporter_ && outputs_.fractional_offered();
    outputs_.watch(surface_, fractional);
    if (fractional)
        viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
    // The page's size until the compositor says a fractional scale (libdecor's frame starts
    // at the page's size too).
    size_window(page_width, page_height);
    if (use_libdecor) {
        if (!make_libdecor_frame(request, why))
            return false;
    } else {
        make_toplevel(request);
    }
    if (!dispatch_until(configured_, deadline, why))
        return false;
    buffers_ = std::make_unique<shm_buffers>();
    layout_ = outputs_.wanted();
    if (!buffers_->open(shm_, link_.name(), layout_.scale, layout_.buffer_width,
                        layout_.buffer_height, why))
        return false;
    if (layout_.width != page_width || layout_.height != page_height)
        size_window(layout_.width, layout_.height);
    return roundtrip(deadline, why);
}

window_event wayland_backend::wait(waker& wake, std::chrono::nanoseconds timeout)
{
    // While a frame callback is awaited, the wait also ends when it is late enough to say
    // that the window cannot be seen; once said, only the callback (or the wake) ends it.
    auto limit = timeout;
    bool own_limit = false;
    if (ready_unsaid_) {
        ready_unsaid_ = false;
        limit = std::chrono::nanoseconds::zero();
        own_limit = true;
    } else if (frame_ && seen_) {
        const auto left = std::max<std::chrono::nanoseconds>(
            std::chrono::nanoseconds::zero(), committed_at_ + unseen_after - steady::now());
        own_limit = timeout.count() < 0 || left < timeout;
        if (own_limit)
            limit = left;
    }
    bool timed_out = false;
    std::string why;
    if (!pass(wake, limit, timed_out, why))
        return {window_event::failed, why};
    timed_out = timed_out && !own_limit;
    if (frame_ && seen_ && steady::now() >= committed_at_ + unseen_after) {
        seen_ = false;
        set_window_visible(false);
    }
    if (close_asked_) {
        close_asked_ = false;
        return {window_event::close, {}};
    }
    // The page is drawn anew at the new scale, also when the program draws nothing more.
    if (rescale_pending_) {
        rescale_pending_ = false;
        ready_unsaid_ = present_ready();
        return {window_event::repaint, {}};
    }
    if (present_ready())
        return {window_event::ready, {}};
    return {timed_out ? window_event::timeout : window_event::none, {}};
}

bool wayland_backend::present_ready() const
{
    return configured_ && !frame_ && buffers_ && buffers_->any_free();
}

bool wayland_backend::present(recorded_page& page, std::string& why)
{
    if (const wl_outputs::layout wanted = outputs_.wanted();
        wanted != layout_ && wanted != unmade_) {
        // New buffers at the new size; the old ones go, and the compositor keeps what it has
        // of them until the new one is attached. When they cannot be made (an address-space
        // limit, say) the window goes on as it is, which the compositor enlarges, softer: a
        // picture less sharp, not a program ended.
        bool made = true;
        if (wanted.scale != layout_.scale || wanted.buffer_width != layout_.buffer_width ||
            wanted.buffer_height != layout_.buffer_height) {
            auto buffers = std::make_unique<shm_buffers>();
            std::string unmade;
            made = buffers->open(shm_, link_.name(), wanted.scale, wanted.buffer_width,
                                 wanted.buffer_height, unmade);
            if (made)
                buffers_ = std::move(buffers);
            else
                unmade_ = wanted;
        }
        if (made && (wanted.width != layout_.width || wanted.height != layout_.height))
            size_window(wanted.width, wanted.height);
        if (made)
            layout_ = wanted;
    }
    rescale_pending_ = false;
    // Through the viewport the buffer's size alone says its scale.
    const int buffer_scale = viewport_ ? 1 : buffers_->scale();
    if (buffer_scale != buffer_scale_) {
        wl_surface_set_buffer_scale(surface_, buffer_scale);
        buffer_scale_ = buffer_scale;
    }
    if (!buffers_->attach(surface_, page, why))
        return false;
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &frame_listener, this);
    wl_surface_commit(surface_);
    committed_at_ = steady::now();
    mapped_ = true;
    ++presents_;
    if (wl_display_flush(link_.display()) < 0 && errno != EAGAIN) {
        why = link_.broken();
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<window_backend> make_wayland_backend()
{
    return std::make_unique<wayland_backend>();
}

}  // namespace bgi

#if defined(__SANITIZE_THREAD__)
// libdecor's cairo plugin starts fontconfig on a thread of pango's and shares its caches with
// the window thread through synchronisation that ThreadSanitizer does not see in those
// uninstrumented libraries. Their races are not ours to find; ours stay reported.
// FIXME: after libdecor has run on mutter, ThreadSanitizer sees the display's mutex still held
// when wl_display_disconnect destroys it; nothing of ours holds it then, and no run hangs.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so.1\nrace:libpango-1.0.so.0\nrace:libpangoft2-1.0.so.0\n"
           "race:libglib-2.0.so.0\nrace:libcairo.so.2\ncalled_from_lib:libdecor-cairo.so\n"
           "mutex:wl_display_disconnect\n";
}
#endif
