// libdecor, loaded at run time: title bars drawn by the client where the compositor draws none.
// It stays an optional package: its header gives the calls' types, the library itself is found
// with dlopen, and only with a plugin that draws is it used. Its listeners are here too: the
// frame's configure, close and commit, and the context's error. Used by the Wayland backend
// (window_wayland.cpp) only, on the window thread.
#pragma once

#include "bgi/core/pages.h"

#include <libdecor.h>

#include <string>

namespace bgi {

class wl_libdecor {
public:
    wl_libdecor() = default;
    ~wl_libdecor();  // the frame and the context, not the library, which stays loaded
    wl_libdecor(const wl_libdecor&) = delete;
    wl_libdecor& operator=(const wl_libdecor&) = delete;

    // Loads libdecor if it is installed with a plugin that draws title bars and nothing in its
    // plugin folder that fails to load: libdecor would say so on standard error, and without a
    // plugin fall back to drawing nothing. False, with why, if not.
    bool load(std::string& why);

    // Decorates surface: libdecor's context on display and a frame titled caption, app_id
    // snowfall, fixed at the page's size, mapped. Each configure of the frame is answered with
    // that size, whatever the compositor suggests, and sets configured; a close sets
    // close_asked. name is the display, for failure(). False if libdecor cannot decorate
    // windows on this compositor.
    bool decorate(wl_display* display, wl_surface* surface, const char* caption,
                  const std::string& name, bool& configured, bool& close_asked);

    // Fixes the frame at width x height of the compositor's units from its next commit on, the
    // size each configure is then answered with.
    void resize(int width, int height);

    // What libdecor reported as its error, as the window's line says it; "" while none.
    const std::string& failure() const { return failure_; }

    // Lets libdecor handle what came for it (its plugin may keep state of its own), without
    // waiting: how many events it dispatched, or -1 when it reports an error.
    int dispatch();

    bool in_use() const { return context_ != nullptr; }

private:
    struct calls {
        decltype(&::libdecor_new) make = nullptr;
        decltype(&::libdecor_unref) unref = nullptr;
        decltype(&::libdecor_dispatch) dispatch = nullptr;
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
    static bool resolve(void* lib, calls& c);
    bool has_plugin(std::string& why) const;

    static void error(libdecor* context, enum libdecor_error error, const char* message);
    static void configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data);
    static void close(libdecor_frame*, void* data);
    static void commit(libdecor_frame*, void* data);
    static void dismiss_popup(libdecor_frame*, const char*, void*) {}

    static libdecor_interface listener;
    static libdecor_frame_interface frame_listener;

    calls calls_;
    libdecor* context_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    wl_surface* surface_ = nullptr;
    std::string name_;
    bool* configured_ = nullptr;
    bool* close_asked_ = nullptr;
    int width_ = page_width, height_ = page_height;
    std::string failure_;
};

}  // namespace bgi
