// libdecor's calls, from the library loaded at run time, the check that it has a plugin to
// draw with, and its listeners.
#include "bgi/wayland/wl_libdecor.h"

#include "bgi/core/pages.h"
#include "bgi/window/one_line.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <wayland-client.h>

#include <cstdlib>
#include <type_traits>

namespace bgi {
namespace {

// libdecor gives its context no user data; there is one window, so one frame.
wl_libdecor* owner = nullptr;

}  // namespace

libdecor_interface wl_libdecor::listener = {error, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
libdecor_frame_interface wl_libdecor::frame_listener = {
    configure, close, commit, dismiss_popup, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};

wl_libdecor::~wl_libdecor()
{
    if (frame_)
        calls_.frame_unref(frame_);
    if (context_)
        calls_.unref(context_);
    if (owner == this)
        owner = nullptr;
}

void wl_libdecor::error(libdecor*, enum libdecor_error, const char* message)
{
    if (owner && owner->failure_.empty())
        owner->failure_ = "libdecor cannot decorate the window on the Wayland compositor at " +
                          owner->name_ + ": " + (message ? message : "");
}

void wl_libdecor::configure(libdecor_frame* frame, libdecor_configuration* configuration,
                            void* data)
{
    auto* self = static_cast<wl_libdecor*>(data);
    // The size is ours whatever the compositor suggests: the window is fixed.
    libdecor_state* state = self->calls_.state_new(self->width_, self->height_);
    self->calls_.commit(frame, state, configuration);
    self->calls_.state_free(state);
    *self->configured_ = true;
}

void wl_libdecor::close(libdecor_frame*, void* data)
{
    *static_cast<wl_libdecor*>(data)->close_asked_ = true;
}

void wl_libdecor::commit(libdecor_frame*, void* data)
{
    wl_surface_commit(static_cast<wl_libdecor*>(data)->surface_);
}

bool wl_libdecor::resolve(void* lib, calls& c)
{
    const auto get = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
        return fn != nullptr;
    };
    return get(c.make, "libdecor_new") && get(c.unref, "libdecor_unref") &&
           get(c.dispatch, "libdecor_dispatch") && get(c.decorate, "libdecor_decorate") &&
           get(c.frame_unref, "libdecor_frame_unref") &&
           get(c.set_title, "libdecor_frame_set_title") &&
           get(c.set_app_id, "libdecor_frame_set_app_id") &&
           get(c.set_min, "libdecor_frame_set_min_content_size") &&
           get(c.set_max, "libdecor_frame_set_max_content_size") &&
           get(c.unset_capabilities, "libdecor_frame_unset_capabilities") &&
           get(c.map, "libdecor_frame_map") && get(c.commit, "libdecor_frame_commit") &&
           get(c.state_new, "libdecor_state_new") && get(c.state_free, "libdecor_state_free");
}

// Where libdecor looks for its plugins: LIBDECOR_PLUGIN_DIR, else libdecor/plugins-1 beside
// the library itself.
bool wl_libdecor::has_plugin(std::string& why) const
{
    std::string dir;
    if (const char* env = std::getenv("LIBDECOR_PLUGIN_DIR"); env && *env) {
        dir = env;
    } else {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(calls_.make), &info) || !info.dli_fname) {
            why = "libdecor's plugins cannot be found";
            return false;
        }
        dir = info.dli_fname;
        dir = dir.substr(0, dir.rfind('/') + 1) + "libdecor/plugins-1";
    }
    // libdecor tries every file named *.so there, says so on standard error for each that does
    // not load, and with none left draws nothing: each is loaded here first, as libdecor will,
    // and one that fails declines libdecor. The plugins that load stay loaded for libdecor.
    // Only a regular file (or a link to one) is loaded: opening a FIFO waits for a writer
    // forever, and a device is no library either, so anything else does not load.
    bool plugin = false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        why = "libdecor has no plugin to draw them";
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot, std::string::npos, ".so") != 0)
            continue;
        std::string path = dir;
        path += '/';
        path += name;
        struct stat st {};
        void* lib = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                        ? ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)
                        : nullptr;
        if (!lib) {
            why = "libdecor's plugin " + one_line(name) + " does not load";
            plugin = false;
            break;
        }
        if (!::dlsym(lib, "libdecor_plugin_description")) {
            ::dlclose(lib);
            why = "libdecor's plugin folder holds " + one_line(name) + ", which is no plugin";
            plugin = false;
            break;
        }
        plugin = true;
    }
    ::closedir(d);
    if (!plugin && why.empty())
        why = "libdecor has no plugin to draw them";
    return plugin;
}

bool wl_libdecor::load(std::string& why)
{
    void* lib = ::dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        why = "libdecor is not installed";
        return false;
    }
    if (!resolve(lib, calls_)) {
        why = "libdecor lacks calls we need";
        return false;
    }
    return has_plugin(why);
}

bool wl_libdecor::decorate(wl_display* display, wl_surface* surface, const char* caption,
                           const std::string& name, bool& configured, bool& close_asked)
{
    surface_ = surface;
    name_ = name;
    configured_ = &configured;
    close_asked_ = &close_asked;
    owner = this;
    context_ = calls_.make(display, &listener);
    if (!context_)
        return false;
    frame_ = calls_.decorate(context_, surface, &frame_listener, this);
    if (!frame_)
        return false;
    calls_.set_title(frame_, caption);
    calls_.set_app_id(frame_, "snowfall");
    calls_.set_min(frame_, page_width, page_height);
    calls_.set_max(frame_, page_width, page_height);
    calls_.unset_capabilities(frame_, static_cast<libdecor_capabilities>(
                                          LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
    calls_.map(frame_);
    return true;
}

void wl_libdecor::resize(int width, int height)
{
    width_ = width;
    height_ = height;
    calls_.set_min(frame_, width, height);
    calls_.set_max(frame_, width, height);
    libdecor_state* state = calls_.state_new(width, height);
    calls_.commit(frame_, state, nullptr);
    calls_.state_free(state);
}

int wl_libdecor::dispatch()
{
    if (!context_)
        return 0;
    const int n = calls_.dispatch(context_, 0);
    return n < 0 ? -1 : n;
}

}  // namespace bgi
