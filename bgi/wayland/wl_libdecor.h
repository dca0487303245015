// libdecor, loaded at run time: title bars drawn by the client where the compositor draws none.
// It stays an optional package: its header gives the calls' types, the library itself is found
// with dlopen, and only with a plugin that draws is it used. Used by the Wayland backend
// (window_wayland.cpp) only, on the window thread; the listeners are the backend's.
#pragma once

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
    // snowfall, fixed at the page's size, mapped. The listeners' calls get data. False if
    // libdecor cannot decorate windows on this compositor.
    bool decorate(wl_display* display, wl_surface* surface, const char* caption,
                  libdecor_interface* listener, libdecor_frame_interface* frame_listener,
                  void* data);

    // Answers a configure of frame with the page's size, whatever the compositor suggests.
    void commit_fixed_size(libdecor_frame* frame, libdecor_configuration* configuration);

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

    calls calls_;
    libdecor* context_ = nullptr;
    libdecor_frame* frame_ = nullptr;
};

}  // namespace bgi
