// Real Wayland compositors for the window tests and tools: sway, weston or mutter, headless,
// each on a runtime directory of its own, with readers for what they show (sway's tree, grim
// and weston's screenshooter for pixels). Functions that cannot do their job throw
// std::runtime_error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace wltest {

using std::chrono::milliseconds;

enum class kind { sway, weston, mutter };

struct compositor_options {
    bool xwayland = false;  // sway: with an X server for X clients (its DISPLAY in env())
    // mutter: nested in a window on this X display (another compositor's Xwayland, running as
    // the same user), so that the other compositor's screenshots show what mutter shows.
    std::string nested_on;
    // weston: the output's scale; its screen stays 1024 x 768 in the windows' size, and its
    // pixels (what capture_screen returns) are that many times as wide and high.
    int scale = 1;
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

    // The screen's pixels (0x00RRGGBB, row by row) in the given area; sway through grim, weston
    // through its screenshooter (the whole screen, cut to the area). Empty if none could be
    // taken.
    std::vector<std::uint32_t> capture(int x, int y, int width, int height) const;
    // The whole screen, and its size.
    std::vector<std::uint32_t> capture_screen(int& width, int& height) const;

private:
    kind which_;
    int scale_ = 1;
    std::string dir_, socket_, x_display_, ipc_;
    pid_t pid_ = -1;
};

// Where a white frame_width x frame_height outline lies on the screen (row by row), its
// top-left corner; false if nowhere. The test pictures are framed so, wherever the compositor
// places the window.
bool locate_frame(const std::vector<std::uint32_t>& screen, int width, int height, int frame_width,
                  int frame_height, int& x, int& y);

}  // namespace wltest
