// A Wayland compositor of the tests' own, for what real ones never do: it offers only the globals
// it is told to, and it can end a client with a protocol error of a chosen text. It speaks just
// enough of the protocol for one undecorated xdg_toplevel of wl_shm buffers, and shows nothing.
//   wltest_fake_compositor [--offer a,b,...] [--error <text> --after <n>]
// Listens on wayland-0 in XDG_RUNTIME_DIR and prints "ready" once it does, then "shown" once a
// client has committed its first buffer. --offer names the globals beside wl_compositor, wl_shm
// and xdg_wm_base (only wl_subcompositor is known); --error sends the text as an error on
// xdg_wm_base when the client binds it (--after 0) or at its n-th commit of a buffer.
#include <wayland-server.h>
#include <xdg-shell-server-protocol.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool offer_subcompositor = false;
const char* error_text = nullptr;
int error_after = 0;
int buffers_shown = 0;
wl_resource* wm_base = nullptr;
wl_event_source* frame_timer = nullptr;
wl_list pending_frames;  // wl_callback resources, done at the next tick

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

// A wl_surface's state; its xdg_surface and xdg_toplevel point back at it while they live.
struct surface {
    tracked pending, current;  // buffers
    wl_resource* xdg = nullptr;
    wl_resource* toplevel = nullptr;
    bool configured = false;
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

void unlink_frame(wl_resource* r) { wl_list_remove(wl_resource_get_link(r)); }

void wm_base_gone(wl_resource* r)
{
    if (wm_base == r)
        wm_base = nullptr;
}

void commit(surface& s)
{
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
    if (error_text && error_after > 0 && buffers_shown == error_after && wm_base)
        post_error(wm_base);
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
            commit(*s);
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
        else {
            std::fprintf(stderr, "usage: %s [--offer globals] [--error text --after n]\n", argv[0]);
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
    frame_timer = wl_event_loop_add_timer(wl_display_get_event_loop(display), tick, nullptr);
    wl_event_source_timer_update(frame_timer, 16);
    std::printf("ready\n");
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
