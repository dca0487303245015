// The window on a Wayland compositor: an xdg_toplevel showing wl_shm buffers the raster draws
// into, one present per frame callback. Title bars come from the compositor (xdg-decoration)
// where it draws them, else from libdecor, loaded at run time so it stays optional. All of it
// runs on the window thread.
#include "bgi/wayland/window_wayland.h"

#include "bgi/core/pages.h"
#include "bgi/window/poll_wait.h"
#include "bgi/window/waker.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xdg-decoration-unstable-v1-client-protocol.h>
#include <xdg-shell-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

// How long a compositor may take to answer during the start: long enough for one that is busy
// or stopped for a while, short enough that one that never answers is a failure, not a hang.
constexpr std::chrono::seconds answer_limit{20};
constexpr std::chrono::milliseconds poll_slice{100};

constexpr int buffer_count = 3;  // two in turn; the third only while both are held
constexpr int stride_bytes = page_width * 4;
constexpr std::size_t buffer_bytes = std::size_t{stride_bytes} * page_height;

// Damage is marked on a grid of tiles, so a frame of small scattered flakes damages little
// without sending a rectangle for every line.
constexpr int tile = 16;
constexpr int tiles_x = (page_width + tile - 1) / tile;
constexpr int tiles_y = (page_height + tile - 1) / tile;

std::string errno_text(int e) { return std::strerror(e); }

// libwayland's own messages (a protocol error, a malformed message) are kept for our one line
// instead of going to standard error.
std::string last_wayland_log;
void keep_wayland_log(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    last_wayland_log = text;
    while (!last_wayland_log.empty() &&
           (last_wayland_log.back() == '\n' || last_wayland_log.back() == ' '))
        last_wayland_log.pop_back();
}

// Where wl_display_connect would go: WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR or an absolute
// path), wayland-0 without it. Empty path, with why, when it cannot be told.
struct socket_place {
    std::string name;  // as the user knows it, for messages
    std::string path;
};

socket_place find_socket(std::string& why)
{
    socket_place place;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    place.name = display && *display ? display : "wayland-0";
    if (place.name[0] == '/') {
        place.path = place.name;
        return place;
    }
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) {
        why = "no Wayland compositor at " + place.name + ": XDG_RUNTIME_DIR is not set";
        return place;
    }
    place.path = std::string(dir) + "/" + place.name;
    return place;
}

// A non-blocking connect, so a compositor whose backlog is full cannot hold the start; it is
// tried again until the deadline.
int connect_socket(const socket_place& place, steady::time_point deadline, std::string& why)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (place.path.size() >= sizeof addr.sun_path) {
        why = "no Wayland compositor at " + place.name + ": the socket's path is too long";
        return -1;
    }
    std::memcpy(addr.sun_path, place.path.c_str(), place.path.size() + 1);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            why = "cannot connect to the Wayland compositor at " + place.name + ": " +
                  errno_text(errno);
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        const int e = errno;
        ::close(fd);
        if (e != EAGAIN || steady::now() >= deadline) {
            why =
                (e == ENOENT   ? "no Wayland compositor at " + place.name
                 : e == EAGAIN ? "the Wayland compositor at " + place.name + " takes no connections"
                               : "cannot connect to the Wayland compositor at " + place.name) +
                ": " + errno_text(e);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Marks the tiles holding everything a page's calls draw. A page with pixels as its base may
// show anything, so that is every tile.
void mark_page(const recorded_page& p, bool (&tiles)[tiles_y][tiles_x])
{
    const auto mark = [&](int left, int top, int right, int bottom) {
        left = std::max(left, 0) / tile;
        top = std::max(top, 0) / tile;
        right = std::min(right, page_width - 1);
        bottom = std::min(bottom, page_height - 1);
        for (int y = top; y <= bottom / tile && bottom >= 0; ++y)
            for (int x = left; x <= right / tile && right >= 0; ++x)
                tiles[y][x] = true;
    };
    if (!p.blank) {
        mark(0, 0, page_width - 1, page_height - 1);
        return;
    }
    for (const page_call& c : p.calls) {
        if (c.what == page_call::kind::line) {
            mark(std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2),
                 std::max(c.y1, c.y2));
        } else if (c.radius >= 0) {
            // Wide enough to hold the arc's outermost pixels, whatever its radius.
            const long long r = c.radius;
            const auto clamp = [](long long v) {
                return static_cast<int>(std::clamp(v, -1LL, static_cast<long long>(page_width)));
            };
            mark(clamp(c.x1 - r), clamp(c.y1 - r), clamp(c.x1 + r), clamp(c.y1 + r));
        }
    }
}

struct buffer {
    wl_buffer* wl = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;   // attached and not yet released: the compositor may read it
    bool drawn = false;  // holds held, exactly as render or redraw left it
    recorded_page held;
};

// libdecor's calls, from the library loaded at run time.
struct libdecor_calls {
    decltype(&::libdecor_new) make = nullptr;
    decltype(&::libdecor_unref) unref = nullptr;
    decltype(&::libdecor_decorate) decorate = nullptr;
    decltype(&::libdecor_frame_unref) frame_unref = nullptr;
    decltype(&::libdecor_frame_set_title) set_title = nullptr;
    decltype(&::libdecor_frame_set_app_id) set_app_id = nullptr;
    decltype(&::libdecor_frame_set_min_content_size) set_min = nullptr;
    decltype(&::libdecor_frame_set_max_content_size) set_max = nullptr;
    decltype(&::libdecor_frame_unset_capabilities) unset_capabilities = nullptr;
    decltype(&::libdecor_frame_map) map = nullptr;
    decltype(&::libdecor_frame_commit) commit = nullptr;
    decltype(&::libdecor_state_new) state_new = nullptr;
    decltype(&::libdecor_state_free) state_free = nullptr;
};

// Loads libdecor if it is installed with a plugin that draws title bars: without one it
// would fall back to drawing nothing, and say so on standard error. False, with why, if not.
bool load_libdecor(libdecor_calls& calls, std::string& why)
{
    void* lib = ::dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        why = "libdecor is not installed";
        return false;
    }
    const auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
        return fn != nullptr;
    };
    if (!get(calls.make, "libdecor_new") || !get(calls.unref, "libdecor_unref") ||
        !get(calls.decorate, "libdecor_decorate") ||
        !get(calls.frame_unref, "libdecor_frame_unref") ||
        !get(calls.set_title, "libdecor_frame_set_title") ||
        !get(calls.set_app_id, "libdecor_frame_set_app_id") ||
        !get(calls.set_min, "libdecor_frame_set_min_content_size") ||
        !get(calls.set_max, "libdecor_frame_set_max_content_size") ||
        !get(calls.unset_capabilities, "libdecor_frame_unset_capabilities") ||
        !get(calls.map, "libdecor_frame_map") || !get(calls.commit, "libdecor_frame_commit") ||
        !get(calls.state_new, "libdecor_state_new") ||
        !get(calls.state_free, "libdecor_state_free")) {
        why = "libdecor lacks calls we need";
        return false;
    }
    // Where libdecor looks for its plugins: LIBDECOR_PLUGIN_DIR, else libdecor/plugins-1
    // beside the library itself.
    std::string dir;
    if (const char* env = std::getenv("LIBDECOR_PLUGIN_DIR"); env && *env) {
        dir = env;
    } else {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(calls.make), &info) || !info.dli_fname) {
            why = "libdecor's plugins cannot be found";
            return false;
        }
        dir = info.dli_fname;
        dir = dir.substr(0, dir.rfind('/') + 1) + "libdecor/plugins-1";
    }
    bool plugin = false;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            plugin = plugin || (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0);
        }
        ::closedir(d);
    }
    if (!plugin) {
        why = "libdecor has no plugin to draw them";
        return false;
    }
    return true;
}

// libdecor gives its context no user data; there is one window, so one backend.
class wayland_backend;
wayland_backend* decor_owner = nullptr;

class wayland_backend final : public window_backend {
public:
    ~wayland_backend() override;

    bool open(const window_request& request, std::string& why) override;
    std::chrono::nanoseconds refresh_period() const override { return {}; }
    window_event wait(waker& wake, std::chrono::nanoseconds timeout) override;
    bool present(recorded_page& page, std::string& why) override;
    unsigned long long presents() const override { return presents_; }

private:
    bool present_ready() const;
    bool connect(std::string& why);
    // Dispatches until done() holds; false, with why, on a broken connection or at the deadline.
    template <class Done>
    bool dispatch_until(Done done, steady::time_point deadline, std::string& why);
    bool roundtrip(steady::time_point deadline, std::string& why);
    bool make_buffers(std::string& why);
    bool make_buffer(int i, std::string& why);
    bool make_toplevel(const window_request& request);
    bool make_libdecor_frame(const window_request& request, std::string& why);
    // The one clause for a connection that cannot go on.
    std::string broken() const;

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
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
    static void released(void* data, wl_buffer* wl);
    static void frame_done(void* data, wl_callback* callback, std::uint32_t);
    static void sync_done(void* data, wl_callback* callback, std::uint32_t)
    {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }
    static void decor_error(libdecor* context, enum libdecor_error error, const char* message);
    static void libdecor_configure(libdecor_frame* frame, libdecor_configuration* configuration,
                                   void* data);
    static void libdecor_close(libdecor_frame*, void* data)
    {
        static_cast<wayland_backend*>(data)->close_asked_ = true;
    }
    static void libdecor_dismiss_popup(libdecor_frame*, const char*, void*) {}
    static void libdecor_commit(libdecor_frame*, void* data)
    {
        wl_surface_commit(static_cast<wayland_backend*>(data)->surface_);
    }

    static const wl_registry_listener registry_listener;
    static const xdg_wm_base_listener wm_base_listener;
    static const xdg_surface_listener surface_listener;
    static const xdg_toplevel_listener toplevel_listener;
    static const wl_buffer_listener buffer_listener;
    static const wl_callback_listener frame_listener;
    static const wl_callback_listener sync_listener;
    static libdecor_interface libdecor_listener;
    static libdecor_frame_interface libdecor_frame_listener;

    std::string name_;  // the display, as messages name it
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdg_surface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    libdecor_calls decor_;
    libdecor* decor_context_ = nullptr;
    libdecor_frame* decor_frame_ = nullptr;
    std::string decor_failure_;
    wl_shm_pool* pool_ = nullptr;
    int pool_fd_ = -1;
    void* pool_memory_ = nullptr;
    buffer buffers_[buffer_count];
    int front_ = -1;  // the buffer last attached: what the compositor shows
    wl_callback* frame_ = nullptr;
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
const wl_buffer_listener wayland_backend::buffer_listener = {released};
const wl_callback_listener wayland_backend::frame_listener = {frame_done};
const wl_callback_listener wayland_backend::sync_listener = {sync_done};
libdecor_interface wayland_backend::libdecor_listener = {decor_error, {}, {}, {}, {}, {},
                                                         {},          {}, {}, {}, {}};
libdecor_frame_interface wayland_backend::libdecor_frame_listener = {libdecor_configure,
                                                                     libdecor_close,
                                                                     libdecor_commit,
                                                                     libdecor_dismiss_popup,
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {},
                                                                     {}};

wayland_backend::~wayland_backend()
{
    if (frame_)
        wl_callback_destroy(frame_);
    for (buffer& b : buffers_) {
        if (b.wl)
            wl_buffer_destroy(b.wl);
    }
    if (pool_)
        wl_shm_pool_destroy(pool_);
    if (pool_memory_)
        ::munmap(pool_memory_, buffer_bytes * buffer_count);
    if (pool_fd_ >= 0)
        ::close(pool_fd_);
    if (decor_frame_)
        decor_.frame_unref(decor_frame_);
    if (decor_context_)
        decor_.unref(decor_context_);
    if (decor_owner == this)
        decor_owner = nullptr;
    if (decoration_)
        zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_)
        xdg_toplevel_destroy(toplevel_);
    if (xdg_surface_)
        xdg_surface_destroy(xdg_surface_);
    if (surface_)
        wl_surface_destroy(surface_);
    if (decoration_manager_)
        zxdg_decoration_manager_v1_destroy(decoration_manager_);
    if (wm_base_)
        xdg_wm_base_destroy(wm_base_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void wayland_backend::global(void* data, wl_registry* registry, std::uint32_t name,
                             const char* interface, std::uint32_t version)
{
    auto* self = static_cast<wayland_backend*>(data);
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
    } else if (what == zxdg_decoration_manager_v1_interface.name && !self->decoration_manager_) {
        self->decoration_manager_ = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    }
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

void wayland_backend::released(void* data, wl_buffer* wl)
{
    auto* self = static_cast<wayland_backend*>(data);
    for (buffer& b : self->buffers_) {
        if (b.wl == wl)
            b.busy = false;
    }
}

void wayland_backend::frame_done(void* data, wl_callback* callback, std::uint32_t)
{
    auto* self = static_cast<wayland_backend*>(data);
    wl_callback_destroy(callback);
    if (self->frame_ == callback)
        self->frame_ = nullptr;
}

void wayland_backend::decor_error(libdecor*, enum libdecor_error, const char* message)
{
    if (decor_owner && decor_owner->decor_failure_.empty())
        decor_owner->decor_failure_ = "libdecor cannot decorate the window on the Wayland "
                                      "compositor at " +
                                      decor_owner->name_ + ": " + (message ? message : "");
}

void wayland_backend::libdecor_configure(libdecor_frame* frame,
                                         libdecor_configuration* configuration, void* data)
{
    auto* self = static_cast<wayland_backend*>(data);
    // The size is ours whatever the compositor suggests: the window is fixed.
    libdecor_state* state = self->decor_.state_new(page_width, page_height);
    self->decor_.commit(frame, state, configuration);
    self->decor_.state_free(state);
    self->configured_ = true;
}

std::string wayland_backend::broken() const
{
    if (!display_)
        return "lost the connection to the Wayland compositor at " + name_;
    const int e = wl_display_get_error(display_);
    if (e == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        return "the Wayland compositor at " + name_ + " ended the connection: protocol error " +
               std::to_string(code) + " on " + (interface ? interface->name : "an object") +
               (last_wayland_log.empty() ? "" : " (" + last_wayland_log + ")");
    }
    return "lost the connection to the Wayland compositor at " + name_ +
           (e && e != EPIPE && e != ECONNRESET ? ": " + errno_text(e) : "");
}

template <class Done>
bool wayland_backend::dispatch_until(Done done, steady::time_point deadline, std::string& why)
{
    const int fd = wl_display_get_fd(display_);
    std::chrono::milliseconds quiet{0};
    while (!done()) {
        if (!decor_failure_.empty()) {
            why = decor_failure_;
            return false;
        }
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                why = broken();
                return false;
            }
        }
        bool want_write = false;
        if (wl_display_flush(display_) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(display_);
                why = broken();
                return false;
            }
            want_write = true;
        }
        // The deadline is also counted in polls that ran out, so a clock that stands still
        // cannot make a silent compositor a hang.
        const auto left = deadline - steady::now();
        if (left <= steady::duration::zero() || quiet >= answer_limit) {
            wl_display_cancel_read(display_);
            why = "the Wayland compositor at " + name_ + " did not answer within " +
                  std::to_string(answer_limit.count()) + " seconds";
            return false;
        }
        pollfd p{fd, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
        const auto slice = std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                std::chrono::milliseconds(1),
            poll_slice);
        const int ready = ::poll(&p, 1, static_cast<int>(slice.count()));
        if (ready == 0)
            quiet += slice;
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(display_) < 0) {
                why = broken();
                return false;
            }
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) {
            why = broken();
            return false;
        }
    }
    return true;
}

bool wayland_backend::roundtrip(steady::time_point deadline, std::string& why)
{
    bool done = false;
    wl_callback* cb = wl_display_sync(display_);
    wl_callback_add_listener(cb, &sync_listener, &done);
    // The callback frees itself when it comes; the display's teardown frees no proxy.
    if (dispatch_until([&] { return done; }, deadline, why))
        return true;
    if (!done)
        wl_callback_destroy(cb);
    return false;
}

bool wayland_backend::connect(std::string& why)
{
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd && *fd) {
        name_ = "WAYLAND_SOCKET " + std::string(fd);
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            why = "cannot connect to the Wayland compositor at " + name_ + ": " + errno_text(errno);
            return false;
        }
        return true;
    }
    const socket_place place = find_socket(why);
    name_ = place.name;
    if (place.path.empty())
        return false;
    const int fd = connect_socket(place, steady::now() + answer_limit, why);
    if (fd < 0)
        return false;
    display_ = wl_display_connect_to_fd(fd);
    if (!display_) {
        why = "cannot connect to the Wayland compositor at " + name_ + ": " + errno_text(errno);
        ::close(fd);
        return false;
    }
    return true;
}

bool wayland_backend::make_buffer(int i, std::string& why)
{
    buffer& b = buffers_[i];
    b.wl = wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(buffer_bytes * i), page_width,
                                     page_height, stride_bytes, WL_SHM_FORMAT_XRGB8888);
    if (!b.wl) {
        why = "cannot make a buffer for the Wayland compositor at " + name_;
        return false;
    }
    wl_buffer_add_listener(b.wl, &buffer_listener, this);
    b.pixels =
        reinterpret_cast<std::uint32_t*>(static_cast<char*>(pool_memory_) + buffer_bytes * i);
    return true;
}

bool wayland_backend::make_buffers(std::string& why)
{
    const std::size_t bytes = buffer_bytes * buffer_count;
    pool_fd_ = ::memfd_create("snowfall", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (pool_fd_ < 0 || ::ftruncate(pool_fd_, static_cast<off_t>(bytes)) != 0) {
        why = "cannot make the window's buffers: " + errno_text(errno);
        return false;
    }
    // The compositor maps the pool too; sealed, it can trust its size never shrinks.
    ::fcntl(pool_fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pool_fd_, 0);
    if (memory == MAP_FAILED) {
        why = "cannot map the window's buffers: " + errno_text(errno);
        return false;
    }
    pool_memory_ = memory;
    pool_ = wl_shm_create_pool(shm_, pool_fd_, static_cast<std::int32_t>(bytes));
    // The third buffer is made when it is first needed.
    return make_buffer(0, why) && make_buffer(1, why);
}

bool wayland_backend::make_toplevel(const window_request& request)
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
    return true;
}

bool wayland_backend::make_libdecor_frame(const window_request& request, std::string& why)
{
    decor_owner = this;
    decor_context_ = decor_.make(display_, &libdecor_listener);
    if (!decor_context_) {
        why = "libdecor cannot decorate windows on the Wayland compositor at " + name_;
        return false;
    }
    decor_frame_ = decor_.decorate(decor_context_, surface_, &libdecor_frame_listener, this);
    if (!decor_frame_) {
        why = "libdecor cannot decorate windows on the Wayland compositor at " + name_;
        return false;
    }
    decor_.set_title(decor_frame_, request.caption);
    decor_.set_app_id(decor_frame_, "snowfall");
    decor_.set_min(decor_frame_, page_width, page_height);
    decor_.set_max(decor_frame_, page_width, page_height);
    decor_.unset_capabilities(
        decor_frame_,
        static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    decor_.map(decor_frame_);
    return true;
}

bool wayland_backend::open(const window_request& request, std::string& why)
{
    const auto deadline = steady::now() + answer_limit;
    wl_log_set_handler_client(keep_wayland_log);
    if (!connect(why))
        return false;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registry_listener, this);
    if (!roundtrip(deadline, why))
        return false;
    const char* missing = !compositor_ ? "wl_compositor version 4"
                          : !shm_      ? "wl_shm"
                          : !wm_base_  ? "xdg_wm_base"
                                       : nullptr;
    if (missing) {
        why = "the Wayland compositor at " + name_ + " offers no " + missing;
        return false;
    }

    // Without a title bar the window could not be closed with a button; where X is there too,
    // its window manager draws one.
    bool use_libdecor = false;
    if (!decoration_manager_) {
        std::string decor_why;
        use_libdecor = load_libdecor(decor_, decor_why);
        if (!use_libdecor && request.fallback_reachable) {
            why = "no window decorations: the Wayland compositor at " + name_ + " draws none and " +
                  decor_why;
            return false;
        }
    }

    surface_ = wl_compositor_create_surface(compositor_);
    wl_region* opaque = wl_compositor_create_region(compositor_);
    wl_region_add(opaque, 0, 0, page_width, page_height);
    wl_surface_set_opaque_region(surface_, opaque);
    wl_region_destroy(opaque);
    if (use_libdecor ? !make_libdecor_frame(request, why) : !make_toplevel(request))
        return false;
    if (!dispatch_until([&] { return configured_; }, deadline, why))
        return false;
    return make_buffers(why) && roundtrip(deadline, why);
}

window_event wayland_backend::wait(waker& wake, std::chrono::nanoseconds timeout)
{
    const auto fail = [&] { return window_event{window_event::failed, broken()}; };
    if (!decor_failure_.empty() || wl_display_get_error(display_) != 0)
        return fail();
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0)
            return fail();
    }
    bool want_write = false;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return fail();
        }
        want_write = true;  // the compositor is slow to read: wait until it takes more
    }
    // Something dispatched above (a frame callback, a close) is acted on before any wait.
    const poll_outcome out =
        close_asked_ ? poll_wait(wl_display_get_fd(display_), false, wake, {})
                     : poll_wait(wl_display_get_fd(display_), want_write, wake, timeout);
    if (out.readable || out.hangup) {
        if (wl_display_read_events(display_) < 0)
            return fail();
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0)
        return fail();
    if (close_asked_) {
        close_asked_ = false;
        return {window_event::close, {}};
    }
    if (present_ready())
        return {window_event::ready, {}};
    return {out.timed_out ? window_event::timeout : window_event::none, {}};
}

bool wayland_backend::present_ready() const
{
    if (!configured_ || frame_)
        return false;
    for (const buffer& b : buffers_) {
        if (!b.busy)
            return true;
    }
    return false;
}

bool wayland_backend::present(recorded_page& page, std::string& why)
{
    // The buffer not on screen if it is free, else any free one, else the third made now.
    int pick = -1;
    for (int i = 0; i < buffer_count; ++i) {
        if (buffers_[i].wl && !buffers_[i].busy && (pick < 0 || pick == front_))
            pick = i;
    }
    if (pick < 0) {
        pick = buffer_count - 1;
        if (buffers_[pick].wl) {
            why = "no free buffer for the Wayland compositor at " + name_;
            return false;
        }
        if (!make_buffer(pick, why))
            return false;
    }
    buffer& b = buffers_[pick];
    const rgb_surface out{b.pixels, page_width, page_height, page_width};

    // Damage says what differs from what is on screen (the front buffer's picture), not from
    // what this buffer held: a compositor keeps only what it last showed.
    bool tiles[tiles_y][tiles_x] = {};
    if (front_ < 0 || !buffers_[front_].drawn) {
        mark_page(recorded_page{false, {}, {}, 0}, tiles);
    } else {
        mark_page(buffers_[front_].held, tiles);
        mark_page(page, tiles);
    }
    if (b.drawn)
        redraw(b.held, page, out);
    else
        render(page, out);
    std::swap(page, b.held);  // what the buffer holds now, taken rather than copied
    b.drawn = true;

    wl_surface_attach(surface_, b.wl, 0, 0);
    // Rows of tiles, each row's runs merged with the same runs in the rows below.
    bool sent[tiles_y][tiles_x] = {};
    for (int y = 0; y < tiles_y; ++y) {
        for (int x = 0; x < tiles_x; ++x) {
            if (!tiles[y][x] || sent[y][x])
                continue;
            int right = x;
            while (right + 1 < tiles_x && tiles[y][right + 1] && !sent[y][right + 1])
                ++right;
            int bottom = y;
            const auto row_matches = [&](int row) {
                for (int i = x; i <= right; ++i) {
                    if (!tiles[row][i] || sent[row][i])
                        return false;
                }
                return true;
            };
            while (bottom + 1 < tiles_y && row_matches(bottom + 1))
                ++bottom;
            for (int row = y; row <= bottom; ++row)
                for (int i = x; i <= right; ++i)
                    sent[row][i] = true;
            wl_surface_damage_buffer(surface_, x * tile, y * tile, (right - x + 1) * tile,
                                     (bottom - y + 1) * tile);
        }
    }
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &frame_listener, this);
    wl_surface_commit(surface_);
    b.busy = true;
    front_ = pick;
    mapped_ = true;
    ++presents_;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        why = broken();
        return false;
    }
    return true;
}

}  // namespace

bool wayland_reachable(std::string& why)
{
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd && *fd)
        return true;
    if (const char* name = std::getenv("WAYLAND_DISPLAY"); name && *name)
        return true;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) {
        why = "no Wayland compositor: neither WAYLAND_DISPLAY nor XDG_RUNTIME_DIR is set";
        return false;
    }
    struct stat st {};
    if (::stat((std::string(dir) + "/wayland-0").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        why = "no Wayland compositor: WAYLAND_DISPLAY is not set and there is no wayland-0 in "
              "XDG_RUNTIME_DIR";
        return false;
    }
    return true;
}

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
