// A Wayland compositor of the tests' own, for what real ones never do: it offers only the globals
// it is told to, it can end a client with a protocol error of a chosen text, and it has outputs
// of any scale and fractional scaling, which no compositor here has. It speaks just enough of
// the protocol for one undecorated xdg_toplevel of wl_shm buffers, and shows nothing.
//   wltest_fake_compositor [--offer a,b,...] [--error <text> --after <n>]
//                          [--outputs <scale>,... [--move <n>] [--rescale <n>,<scale>]]
//                          [--fractional <120ths>]
// Listens on wayland-0 in XDG_RUNTIME_DIR and prints "ready" once it does, then "shown" once a
// client has committed its first buffer. --offer names the globals beside wl_compositor, wl_shm
// and xdg_wm_base (only wl_subcompositor is known); --error sends the text as an error on
// xdg_wm_base when the client binds it (--after 0) or at its n-th commit of a buffer.
// --outputs offers a wl_output of each scale (sent as given, also when no compositor would); the
// surface enters the first at its first buffer, and with --move every n buffers leaves the one
// it is on for the next, round. Each such move goes out with the next frame callbacks, in one
// write, as a compositor that moves windows while it draws its outputs sends them. With
// --rescale the first output's scale becomes <scale> at the client's n-th buffer (with
// --fractional, the preferred scale becomes <scale> 120ths instead), and "rescaled" is printed
// then, "rescaled <n> buffers ago" n buffers later (it drew on).
// --fractional offers wp_viewporter and wp_fractional_scale_v1 with that preferred scale.
// Each commit of a buffer unlike the one before prints
// "buffer <w>x<h> scale <buffer scale> viewport <w>x<h>" (viewport "none" without one).
#include <fractional-scale-v1-server-protocol.h>
#include <viewporter-server-protocol.h>
#include <wayland-server.h>
#include <xdg-shell-server-protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool offer_subcompositor = false;
const char* error_text = nullptr;
int error_after = 0;
int buffers_shown = 0;
wl_resource* wm_base = nullptr;
wl_event_source* frame_timer = nullptr;
wl_list pending_frames;  // wl_callback resources, done at the next tick
std::vector<int> output_scales;
int move_every = 0;
int rescale_at = 0;  // 0: no --rescale
int rescale_to = 1;
std::uint32_t fractional_120ths = 0;  // 0: no fractional scaling offered
std::vector<wl_resource*> outputs;    // the client's bindings, one a global, in --outputs' order
int entered = -1;                     // the output the surface is on
std::string last_buffer;              // what the last buffer line said
wl_resource* fractional = nullptr;    // the client's wp_fractional_scale_v1

// A resource that may go away under us (a buffer the client destroys).
struct tracked {
    wl_resource* resource = nullptr;
    wl_listener gone{};
};

void forget(wl_listener* listener, void*)
{
    tracked* t = wl_container_of(listener, t, gone);
    t->resource = nullptr;
    wl_list_remove(&t->gone.link);
    wl_list_init(&t->gone.link);
}

void track(tracked& t, wl_resource* r)
{
    if (t.resource)
        wl_list_remove(&t.gone.link);
    t.resource = r;
    if (r) {
        t.gone.notify = forget;
        wl_resource_add_destroy_listener(r, &t.gone);
    }
}

// A move owed to a surface, sent at the next tick: the output it goes to, -1 when none.
tracked moving;
int move_to = -1;

// A wl_surface's state; its xdg_surface and xdg_toplevel point back at it while they live.
struct surface {
    tracked pending, current;  // buffers
    wl_resource* xdg = nullptr;
    wl_resource* toplevel = nullptr;
    wl_resource* viewport = nullptr;
    bool configured = false;
    int buffer_scale = 1, pending_scale = 1;
    int dest_width = -1, dest_height = -1;  // the viewport's destination; -1 unset
};

void post_error(wl_resource* on)
{
    wl_resource_post_error(on, XDG_WM_BASE_ERROR_ROLE, "%s", error_text);
}

// Every request of every object goes through one dispatcher: most are taken and ignored.
int dispatch(const void*, void* target, std::uint32_t opcode, const wl_message* message,
             wl_argument* args);

wl_resource* make(wl_resource* parent, const wl_interface* interface, std::uint32_t id, void* data,
                  wl_resource_destroy_func_t destroy = nullptr)
{
    wl_client* client = wl_resource_get_client(parent);
    const int version = interface == &wl_callback_interface ? 1 : wl_resource_get_version(parent);
    wl_resource* r = wl_resource_create(client, interface, version, id);
    if (!r) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    wl_resource_set_dispatcher(r, dispatch, nullptr, data, destroy);
    return r;
}

void surface_gone(wl_resource* r)
{
    auto* s = static_cast<surface*>(wl_resource_get_user_data(r));
    track(s->pending, nullptr);
    track(s->current, nullptr);
    if (s->xdg)
        wl_resource_set_user_data(s->xdg, nullptr);
    if (s->toplevel)
        wl_resource_set_user_data(s->toplevel, nullptr);
    if (s->viewport)
        wl_resource_set_user_data(s->viewport, nullptr);
    delete s;
}

void xdg_gone(wl_resource* r)
{
    if (auto* s = static_cast<surface*>(wl_resource_get_user_data(r)))
        s->xdg = nullptr;
}

void toplevel_gone(wl_resource* r)
{
    if (auto* s = static_cast<surface*>(wl_resource_get_user_data(r)))
        s->toplevel = nullptr;
}

void viewport_gone(wl_resource* r)
{
    if (auto* s = static_cast<surface*>(wl_resource_get_user_data(r))) {
        s->viewport = nullptr;
        s->dest_width = s->dest_height = -1;
    }
}

void fractional_gone(wl_resource* r)
{
    if (fractional == r)
        fractional = nullptr;
}

void output_gone(wl_resource* r)
{
    for (wl_resource*& o : outputs) {
        if (o == r)
            o = nullptr;
    }
}

// The surface onto output i, off the one it was on.
void enter(wl_resource* on, int i)
{
    if (entered >= 0 && outputs[static_cast<std::size_t>(entered)])
        wl_surface_send_leave(on, outputs[static_cast<std::size_t>(entered)]);
    entered = i;
    if (outputs[static_cast<std::size_t>(i)])
        wl_surface_send_enter(on, outputs[static_cast<std::size_t>(i)]);
}

// The buffer line for what a commit shows.
void say_buffer(const surface& s)
{
    wl_shm_buffer* shm = wl_shm_buffer_get(s.current.resource);
    if (!shm)
        return;
    const std::string line =
        "buffer " + std::to_string(wl_shm_buffer_get_width(shm)) + "x" +
        std::to_string(wl_shm_buffer_get_height(shm)) + " scale " + std::to_string(s.buffer_scale) +
        " viewport " +
        (s.dest_width < 0 ? std::string("none")
                          : std::to_string(s.dest_width) + "x" + std::to_string(s.dest_height));
    if (line == last_buffer)
        return;
    last_buffer = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void unlink_frame(wl_resource* r) { wl_list_remove(wl_resource_get_link(r)); }

void wm_base_gone(wl_resource* r)
{
    if (wm_base == r)
        wm_base = nullptr;
}

void commit(wl_resource* on, surface& s)
{
    s.buffer_scale = s.pending_scale;
    if (s.xdg && !s.configured) {
        wl_array states;
        wl_array_init(&states);
        if (s.toplevel)
            xdg_toplevel_send_configure(s.toplevel, 0, 0, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(s.xdg, 1);
        s.configured = true;
    }
    if (!s.pending.resource)
        return;
    if (s.current.resource && s.current.resource != s.pending.resource)
        wl_buffer_send_release(s.current.resource);
    track(s.current, s.pending.resource);
    track(s.pending, nullptr);
    if (++buffers_shown == 1) {
        std::printf("shown\n");
        std::fflush(stdout);
    }
    say_buffer(s);
    if (!outputs.empty() && buffers_shown == 1)
        move_to = 0;
    else if (!outputs.empty() && move_every > 0 && buffers_shown % move_every == 0)
        move_to = (std::max(move_to, entered) + 1) % static_cast<int>(outputs.size());
    if (move_to >= 0)
        track(moving, on);
    if (error_text && error_after > 0 && buffers_shown == error_after && wm_base)
        post_error(wm_base);
    if (rescale_at > 0 && buffers_shown == rescale_at) {
        if (fractional_120ths > 0 && fractional) {
            fractional_120ths = static_cast<std::uint32_t>(rescale_to);
            wp_fractional_scale_v1_send_preferred_scale(fractional, fractional_120ths);
        } else if (!outputs.empty() && outputs[0]) {
            output_scales[0] = rescale_to;
            wl_output_send_scale(outputs[0], rescale_to);
            wl_output_send_done(outputs[0]);
        }
        std::printf("rescaled\n");
        std::fflush(stdout);
    } else if (rescale_at > 0 && buffers_shown == 2 * rescale_at) {
        std::printf("rescaled %d buffers ago\n", rescale_at);
        std::fflush(stdout);
    }
}

int dispatch(const void*, void* target, std::uint32_t opcode, const wl_message* message,
             wl_argument* args)
{
    auto* r = static_cast<wl_resource*>(target);
    const std::string interface = wl_resource_get_class(r);
    const std::string name = message->name;
    if (name == "destroy") {
        wl_resource_destroy(r);
        return 0;
    }
    if (interface == "wl_compositor") {
        if (opcode == 0)
            make(r, &wl_surface_interface, args[0].n, new surface, surface_gone);
        else
            make(r, &wl_region_interface, args[0].n, nullptr);
    } else if (interface == "wl_surface") {
        auto* s = static_cast<surface*>(wl_resource_get_user_data(r));
        if (name == "attach") {
            track(s->pending, args[0].o ? reinterpret_cast<wl_resource*>(args[0].o) : nullptr);
        } else if (name == "frame") {
            if (wl_resource* cb = make(r, &wl_callback_interface, args[0].n, nullptr, unlink_frame))
                wl_list_insert(pending_frames.prev, wl_resource_get_link(cb));
        } else if (name == "commit") {
            commit(r, *s);
        } else if (name == "set_buffer_scale") {
            s->pending_scale = args[0].i;
        }
    } else if (interface == "xdg_wm_base" && name == "get_xdg_surface") {
        auto* on = reinterpret_cast<wl_resource*>(args[1].o);
        auto* s = static_cast<surface*>(wl_resource_get_user_data(on));
        s->xdg = make(r, &xdg_surface_interface, args[0].n, s, xdg_gone);
    } else if (interface == "xdg_wm_base" && name == "create_positioner") {
        make(r, &xdg_positioner_interface, args[0].n, nullptr);
    } else if (interface == "xdg_surface" && name == "get_toplevel") {
        if (auto* s = static_cast<surface*>(wl_resource_get_user_data(r)))
            s->toplevel = make(r, &xdg_toplevel_interface, args[0].n, s, toplevel_gone);
    } else if (interface == "wl_subcompositor" && name == "get_subsurface") {
        make(r, &wl_subsurface_interface, args[0].n, nullptr);
    } else if (interface == "wp_viewporter" && name == "get_viewport") {
        auto* s = static_cast<surface*>(
            wl_resource_get_user_data(reinterpret_cast<wl_resource*>(args[1].o)));
        s->viewport = make(r, &wp_viewport_interface, args[0].n, s, viewport_gone);
    } else if (interface == "wp_viewport" && name == "set_destination") {
        if (auto* s = static_cast<surface*>(wl_resource_get_user_data(r))) {
            s->dest_width = args[0].i;
            s->dest_height = args[1].i;
        }
    } else if (interface == "wp_fractional_scale_manager_v1" && name == "get_fractional_scale") {
        if (wl_resource* f =
                make(r, &wp_fractional_scale_v1_interface, args[0].n, nullptr, fractional_gone)) {
            fractional = f;
            wp_fractional_scale_v1_send_preferred_scale(f, fractional_120ths);
        }
    }
    return 0;
}

void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    const auto* interface = static_cast<const wl_interface*>(data);
    wl_resource* r = wl_resource_create(client, interface, static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    const bool base = interface == &xdg_wm_base_interface;
    wl_resource_set_dispatcher(r, dispatch, nullptr, nullptr, base ? wm_base_gone : nullptr);
    if (base) {
        wm_base = r;
        if (error_text && error_after == 0)
            post_error(r);
    }
}

// An output: its global's data is its scale's place in --outputs, which tells the outputs apart.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    wl_resource* r =
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_dispatcher(r, dispatch, nullptr, nullptr, output_gone);
    const auto i = static_cast<std::size_t>(static_cast<const int*>(data) - output_scales.data());
    outputs.resize(output_scales.size(), nullptr);
    outputs[i] = r;
    wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "wltest", "fake",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, 1024, 768, 60000);
    if (version >= 2) {
        wl_output_send_scale(r, output_scales[i]);
        wl_output_send_done(r);
    }
}

// Frame callbacks at about 60 Hz, so a client paced by them neither stalls nor spins.
int tick(void*)
{
    wl_resource *cb = nullptr, *next = nullptr;
    wl_resource_for_each_safe(cb, next, &pending_frames)
    {
        wl_list_remove(wl_resource_get_link(cb));
        wl_list_init(wl_resource_get_link(cb));
        wl_callback_send_done(cb, 0);
        wl_resource_destroy(cb);
    }
    if (move_to >= 0 && moving.resource)
        enter(moving.resource, move_to);
    move_to = -1;
    track(moving, nullptr);
    wl_event_source_timer_update(frame_timer, 16);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--offer" && i + 1 < argc)
            offer_subcompositor = std::strstr(argv[++i], "wl_subcompositor") != nullptr;
        else if (a == "--error" && i + 1 < argc)
            error_text = argv[++i];
        else if (a == "--after" && i + 1 < argc)
            error_after = std::atoi(argv[++i]);
        else if (a == "--outputs" && i + 1 < argc)
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                output_scales.push_back(static_cast<int>(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end + std::strlen(end);
            }
        else if (a == "--move" && i + 1 < argc)
            move_every = std::atoi(argv[++i]);
        else if (a == "--rescale" && i + 1 < argc &&
                 std::sscanf(argv[++i], "%d,%d", &rescale_at, &rescale_to) == 2)
            continue;
        else if (a == "--fractional" && i + 1 < argc)
            fractional_120ths = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else {
            std::fprintf(stderr,
                         "usage: %s [--offer globals] [--error text --after n] "
                         "[--outputs scales [--move n] [--rescale n,scale]] "
                         "[--fractional 120ths]\n",
                         argv[0]);
            return 2;
        }
    }
    wl_display* display = wl_display_create();
    if (!display || wl_display_add_socket(display, "wayland-0") != 0) {
        std::fprintf(stderr, "wltest_fake_compositor: cannot listen on wayland-0\n");
        return 1;
    }
    wl_list_init(&pending_frames);
    wl_display_init_shm(display);
    wl_global_create(display, &wl_compositor_interface, 4,
                     const_cast<wl_interface*>(&wl_compositor_interface), bind);
    wl_global_create(display, &xdg_wm_base_interface, 1,
                     const_cast<wl_interface*>(&xdg_wm_base_interface), bind);
    if (offer_subcompositor)
        wl_global_create(display, &wl_subcompositor_interface, 1,
                         const_cast<wl_interface*>(&wl_subcompositor_interface), bind);
    for (int& scale : output_scales)
        wl_global_create(display, &wl_output_interface, 2, &scale, bind_output);
    if (fractional_120ths > 0) {
        wl_global_create(display, &wp_viewporter_interface, 1,
                         const_cast<wl_interface*>(&wp_viewporter_interface), bind);
        wl_global_create(display, &wp_fractional_scale_manager_v1_interface, 1,
                         const_cast<wl_interface*>(&wp_fractional_scale_manager_v1_interface),
                         bind);
    }
    frame_timer = wl_event_loop_add_timer(wl_display_get_event_loop(display), tick, nullptr);
    wl_event_source_timer_update(frame_timer, 16);
    std::printf("ready\n");
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
