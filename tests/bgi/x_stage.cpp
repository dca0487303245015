// The window contract's X stages (x_stage.h).
#include "tests/bgi/x_stage.h"

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace contract {

using xtest::caption;
using xtest::milliseconds;

x_stage::x_stage(x_stage_options options)
    : options_(std::move(options)),
      x_(options_.window_manager, options_.depth, -1, options_.server_args)
{
    if (options_.extra_env) {
        folder_ = xtest::temp_path("window-stage");
        if (mkdir(folder_.c_str(), 0700) != 0)
            throw std::runtime_error("x_stage: cannot make " + folder_);
    }
}

x_stage::~x_stage()
{
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::vector<std::string> x_stage::env() const
{
    std::vector<std::string> env = x_.env();
    if (options_.extra_env) {
        const auto extra = options_.extra_env(folder_);
        env.insert(env.end(), extra.begin(), extra.end());
    }
    return env;
}

bool x_stage::find_window(pid_t pid, milliseconds limit)
{
    pid_ = options_.window_pid ? pid : 0;
    window_ = x_.find_window(caption, limit, pid_);
    return window_ != 0;
}

// Wine may give the window another X window after it was found: then that one is read.
std::vector<std::uint32_t> x_stage::capture()
{
    std::vector<std::uint32_t> got = x_.capture(window_);
    if (got.empty()) {
        if (const auto again = x_.find_window(caption, milliseconds(0), pid_))
            window_ = again;
    }
    return got;
}

std::string x_stage::state()
{
    const auto now = x_.find_window(caption, milliseconds(0), pid_);
    const char* shown = now == window_ ? "the same" : now ? "another" : "not viewable";
    return x_.capture_error() + "; its window " + shown;
}

window_facts x_stage::facts()
{
    window_facts f;
    f.caption = x_.wm_name(window_);
    const auto g = x_.geometry(window_);
    f.width = g.width;
    f.height = g.height;
    return f;
}

std::string x_stage::placement_fault()
{
    const auto g = x_.geometry(window_);
    const auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    std::string fault;
    if (options_.wine) {
        fault = xtest::wine_placement_fault(g, options_.window_manager);
    } else if (g.frame_x != 0 || g.frame_y != 0) {
        // The outer corner (the frame's, when a window manager adds one) is the screen's corner.
        fault = "outer corner at " + at(g.frame_x, g.frame_y);
    } else if (!options_.window_manager && (g.x != 0 || g.y != 0)) {
        fault = "client area at " + at(g.x, g.y) + " on a server without a window manager";
    } else if (options_.window_manager && g.y <= g.frame_y) {
        fault = "no frame around the window";
    }
    const auto h = x_.normal_hints(window_);
    if (!h.has_min || !h.has_max || h.min_width != 640 || h.max_width != 640 ||
        h.min_height != 480 || h.max_height != 480)
        fault += std::string(fault.empty() ? "" : "; ") + "size hints allow another size";
    return fault;
}

void x_stage::cover() { cover_ = x_.cover(0, 0, 700, 520, 0x00FF00); }

void x_stage::uncover()
{
    x_.destroy_window(cover_);
    cover_ = 0;
}

void x_stage::send_input()
{
    x_.send_key(window_, XK_Escape);
    x_.send_key(window_, XK_q);
    x_.send_click(window_, 20, 20, 1);
    x_.send_click(window_, 20, 20, 3);
}

// The WM_DELETE_WINDOW a window manager sends for its close button; under Wine it arrives as
// WM_CLOSE, as from the close button on Windows.
void x_stage::close() { x_.send_delete_window(window_); }

void x_stage::hide(const std::string& way)
{
    if (way == "unmapped")
        x_.unmap(window_);
    else if (way == "fully covered")
        cover();
    else
        x_.iconify(window_);
}

void x_stage::show(const std::string& way)
{
    if (way == "fully covered")
        uncover();
    else
        x_.map(window_);
}

void x_stage::kill_server() { x_.kill(); }

namespace {

// Starts of the probe without a display, and how their one line begins on Linux.
std::vector<no_server_row> without_display(bool wine)
{
    // A display number far above any that Xvfb -displayfd hands out. Borrowing one from a server
    // this test had just stopped let a test running beside it start its own server there, and
    // the probe then opened its window on that one.
    std::string dead_display;
    for (int n = 60999; dead_display.empty(); --n)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0)
            dead_display = ":" + std::to_string(n);
    const std::string none = "gfx: no display to open the window on (";
    std::vector<no_server_row> rows = {
        {"DISPLAY unset", {"DISPLAY", "WAYLAND_DISPLAY"}, none},
        {"DISPLAY names no server",
         {"DISPLAY=" + dead_display, "WAYLAND_DISPLAY"},
         "gfx: cannot connect to the X server at " + dead_display + ": "},
        // Variables that once chose another library's invisible drivers must not turn into a
        // false success, nor into lines that are not ours.
        {"dummy driver asked for", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=dummy"}, none},
        {"stale SDL variables",
         {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen",
          "SDL_DYNAMIC_API=/nonexistent"},
         none},
    };
    if (wine) {
        for (auto& r : rows)
            r.failure = "gfx: CreateWindowExW failed";
    }
    return rows;
}

}  // namespace

stage_kind x_stage_kind(std::string name, const xtest::program& probe, x_stage_options options)
{
    stage_kind k;
    k.name = std::move(name);
    k.probe = probe;
    const bool wine = probe.windows();
    options.wine = wine;
    k.start = [options] { return std::unique_ptr<stage>(new x_stage(options)); };
    k.eol = probe.eol();
    if (options.window_manager) {
        k.hide_ways = {"iconified"};
        k.lacks(capability::no_server,
                "a window manager needs a server; the stage without one runs this");
    } else {
        k.hide_ways = {"unmapped", "fully covered"};
        k.no_server_rows = [wine] { return without_display(wine); };
    }
    if (wine) {
        k.lacks(capability::hide,
                "Wine's window is an X window of Wine's; what hides it is Wine's");
        k.lacks(capability::threads, "Windows has no SIGPIPE, and /proc shows Wine's threads");
        k.loss_status = 0;
        k.loss_one_line = false;
        k.settled = [probe] { return xtest::desktop_gone(probe); };
    }
    return k;
}

}  // namespace contract
