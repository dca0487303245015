// Real Wayland compositors for the window tests and tools: sway, weston or mutter, headless,
// or KWin nested in another, each on a runtime directory of its own, with readers for what they
// show (sway's tree, grim and weston's screenshooter for pixels). Functions that cannot do their
// job throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace wltest {

using std::chrono::milliseconds;

enum class kind { sway, weston, mutter, kwin };

inline const char* name_of(kind k)
{
    return k == kind::sway     ? "sway"
           : k == kind::weston ? "weston"
           : k == kind::mutter ? "mutter"
                               : "kwin";
}

// How GoogleTest prints a case's parameter (found by argument-dependent lookup).
inline void PrintTo(kind k, std::ostream* os) { *os << name_of(k); }

struct compositor_options {
    bool xwayland = false;  // sway: with an X server for X clients (its DISPLAY in env())
    // mutter: nested in a window on this X display (another compositor's Xwayland, running as
    // the same user), so that the other compositor's screenshots show what mutter shows.
    std::string nested_on;
    // The output's scale: the screen stays 1024 x 768 in the windows' size, and its pixels
    // (what capture_screen and capture take and return) are that many times as wide and high.
    // mutter, nested: its dummy monitor's scale, shown on the other compositor unscaled.
    int scale = 1;
    // sway: a screen this many times 1024 x 768 in the windows' size, for a mutter nested at a
    // scale.
    int screen_factor = 1;
    // kwin (required): nested in a window on the Wayland compositor whose socket this path is,
    // which shows what KWin shows; at a scale that may be fractional, as KWin writes it ("1.5").
    // KWin composites with QPainter there, and takes no screenshots.
    std::string wayland_host;
    std::string kwin_scale = "1";
};

// A window as sway's tree shows it: its title, app_id and where its content is on the screen.
struct view {
    bool found = false;
    std::string title, app_id;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
};

class compositor {
public:
    explicit compositor(kind which, const compositor_options& options = {});
    ~compositor();  // ends it and everything it started
    compositor(const compositor&) = delete;
    compositor& operator=(const compositor&) = delete;

    // Environment for a client of this compositor (xtest::child's form): its runtime directory
    // and socket, and no X display unless the compositor runs Xwayland.
    std::vector<std::string> env() const;
    const std::string& socket_name() const { return socket_; }
    const std::string& runtime_dir() const { return dir_; }
    const std::string& x_display() const { return x_display_; }  // "" without Xwayland
    pid_t pid() const { return pid_; }
    // The compositor's own process and what it started (Xwayland, dbus), for the benchmarks.
    std::vector<pid_t> processes() const;
    // What it wrote to its standard output and error.
    std::string log() const;
    // Ends it at once (SIGKILL, everything it started too).
    void kill();

    // sway: runs swaymsg with args and returns what it printed; throws if it failed.
    std::string swaymsg(const std::vector<std::string>& args) const;
    // sway with Xwayland: moves its X pointer to (x, y) and clicks the first button there, as
    // the compositor's user (xdotool); throws if that failed.
    void x_click(int x, int y) const;
    // sway: the window with this app_id, once it is mapped; found false by the timeout.
    view find_view(const std::string& app_id, milliseconds timeout) const;

    // The screen's pixels (0x00RRGGBB, row by row) in the given area (in the screen's pixels,
    // which at a scale are not the windows' units); sway through grim, weston through its
    // screenshooter (the whole screen, cut to the area). Empty if none could be taken.
    std::vector<std::uint32_t> capture(int x, int y, int width, int height) const;
    // The whole screen, and its size.
    std::vector<std::uint32_t> capture_screen(int& width, int& height) const;

private:
    kind which_;
    int scale_ = 1;
    std::string dir_, socket_, x_display_, ipc_;
    pid_t pid_ = -1;
};

// A compositor to show a window on, and the compositor whose screen shows it: itself, or for
// mutter, which takes no screenshots headless, a sway with Xwayland that mutter is nested in.
struct stage {
    // At scale, the window's compositor's output scale.
    explicit stage(kind which, int scale = 1);
    // The one to show the window on, and the one to read the screen and click through.
    compositor& shown_on() const { return *shown_on_; }
    compositor& screen() const { return host_ ? *host_ : *shown_on_; }
    // The 640 x 480 content of snowfall's window as screen() shows it now (at a scale, that many
    // times as wide and high in the screen's pixels), found anew each time (sway may still add a
    // title bar above a new window, mutter may still move one): where sway's tree says,
    // elsewhere where locate finds it in the screen's pixels (locate_frame,
    // locate_black_and_white). Empty if it is not found.
    using locator = bool (*)(const std::vector<std::uint32_t>& screen, int screen_width,
                             int screen_height, int width, int height, int& x, int& y);
    std::vector<std::uint32_t> capture_window(locator locate) const;

    const kind which;

private:
    int scale_ = 1;
    std::unique_ptr<compositor> host_;
    std::unique_ptr<compositor> shown_on_;
};

// An empty folder under /tmp for one case, removed with everything in it when the case ends,
// also when it fails.
struct temp_dir {
    explicit temp_dir(const std::string& stem);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string path;
};

// Polls until ok() holds or limit has passed; whether it held. A test waits so for what it looks
// for: a busy machine may take many seconds for what a quiet one does at once.
template <class Ok>
bool eventually(Ok ok, milliseconds limit = milliseconds(30000),
                milliseconds step = milliseconds(50))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ok())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

// Where a white frame_width x frame_height outline lies on the screen (row by row), its
// top-left corner; false if nowhere. The test pictures are framed so, wherever the compositor
// places the window.
bool locate_frame(const std::vector<std::uint32_t>& screen, int width, int height, int frame_width,
                  int frame_height, int& x, int& y);

// Where a window of width x height pixels showing black and white alone lies on the screen (row
// by row): the one place where such a block is bounded on all four sides by other colours or
// the screen's edge, its top-left corner. False if there is no such place, or more than one.
// snowfall's picture has no outline to look for, but whatever a compositor draws round a
// window (a title bar, a border, a shadow, its background) is neither.
bool locate_black_and_white(const std::vector<std::uint32_t>& screen, int screen_width,
                            int screen_height, int width, int height, int& x, int& y);

}  // namespace wltest
