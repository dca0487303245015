// The window contract's Wayland stages: sway, weston and mutter headless (tools/wltest), each
// case on compositors of its own, the probe's window thread choosing Wayland. sway shows its
// tree, takes screenshots (grim), closes and moves windows; weston takes screenshots through
// its screenshooter; mutter is nested in a sway with Xwayland, whose screenshots show it.
#include "tests/bgi/wayland/wayland_stage.h"

#include "tools/wltest/compositor.h"

#include <unistd.h>

namespace contract {

using wltest::kind;

std::string dead_display()
{
    for (int n = 60998;; --n)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
}

namespace {

// libdecor's plugin (on weston and mutter, which draw no title bars) keeps fontconfig's caches
// to the end, which LeakSanitizer would report in the probe.
const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

class wayland_stage : public stage {
public:
    explicit wayland_stage(kind which) : s_(which) {}

    std::vector<std::string> env() const override
    {
        std::vector<std::string> env = s_.shown_on().env();
        env.push_back("DISPLAY=" + dead_display());
        if (s_.which != kind::sway)
            env.push_back(no_leak_check);
        return env;
    }

    // sway's tree names the window; elsewhere the ready line says it is up, and captures look
    // for it on the screen.
    bool find_window(pid_t, xtest::milliseconds limit) override
    {
        return s_.which != kind::sway || s_.shown_on().find_view("snowfall", limit).found;
    }

    // The probe's pages are framed; an animation's picture is black and white alone.
    std::vector<std::uint32_t> capture() override
    {
        auto px = s_.capture_window(wltest::locate_frame);
        return px.empty() && s_.which != kind::sway
                   ? s_.capture_window(wltest::locate_black_and_white)
                   : px;
    }

    std::string state() override { return "the compositor's log: " + s_.shown_on().log(); }

    window_facts facts() override
    {
        const wltest::view v = s_.shown_on().find_view("snowfall", xtest::milliseconds(0));
        return {v.title, v.width, v.height, v.app_id};
    }

    void close() override { s_.shown_on().swaymsg({"[app_id=\"snowfall\"] kill"}); }

    // To the workspace not shown, and then that workspace shown: away from 1 to 2 and back, then
    // to 1 while 2 is shown, and so on.
    void hide(const std::string&) override
    {
        hidden_on_ = shown_ == "1" ? "2" : "1";
        s_.shown_on().swaymsg({"[app_id=\"snowfall\"] move to workspace " + hidden_on_});
    }
    void show(const std::string&) override
    {
        s_.shown_on().swaymsg({"workspace " + hidden_on_});
        shown_ = hidden_on_;
    }

    void kill_server() override { s_.shown_on().kill(); }
    std::string server_name() const override { return s_.shown_on().socket_name(); }
    std::string log() const override { return s_.shown_on().log(); }

private:
    wltest::stage s_;
    std::string shown_ = "1", hidden_on_;
};

// Starts where no compositor can be reached (and no X server), and how their one line begins.
std::vector<no_server_row> without_compositor()
{
    const std::vector<std::string> none = {"XDG_RUNTIME_DIR=/nonexistent", "WAYLAND_SOCKET",
                                           "DISPLAY"};
    auto with = [&](const std::string& e) {
        auto env = none;
        env.push_back(e);
        return env;
    };
    return {{"WAYLAND_DISPLAY names no compositor", with("WAYLAND_DISPLAY=wayland-9"),
             "gfx: no Wayland compositor at wayland-9: "},
            {"no WAYLAND_DISPLAY, no wayland-0", with("WAYLAND_DISPLAY"),
             "gfx: no display to open the window on (wayland: no Wayland compositor: "
             "WAYLAND_DISPLAY is not set and there is no wayland-0 in XDG_RUNTIME_DIR"}};
}

stage_kind wayland_kind(kind which)
{
    stage_kind k;
    k.name = wltest::name_of(which);
    k.probe = xtest::program(WINDOW_PROBE, "");
    k.start = [which] { return std::unique_ptr<stage>(new wayland_stage(which)); };
    // 600 frames before the last page: an undamaged tile of a reused buffer would show an
    // earlier frame.
    k.settle_args = {"settle", "<page>", "600"};
    // presents go out in sendmsg, which /proc's write count leaves out.
    k.work = &thread_view::cpu_ns;
    k.lacks(capability::placement, "a Wayland client neither places its window nor reads its "
                                   "size limits back")
        .lacks(capability::cover, "no other client draws over a Wayland window here")
        .lacks(capability::input, "the headless compositors have no input devices");
    if (which == kind::sway) {
        k.hide_ways = {"on another workspace"};
        // Away from workspace 1 to 2 and back, then to 1 while 2 is shown.
        k.hide_rounds = 2;
        k.no_server_rows = without_compositor;
        return k;
    }
    const char* no_tree = which == kind::weston ? "weston shows no window tree"
                                                : "mutter headless shows no window tree";
    k.lacks(capability::caption, no_tree)
        .lacks(capability::hide, "only sway's workspaces hide a window here")
        .lacks(capability::no_server, "the sway stage runs it; no compositor is no compositor");
    if (which == kind::weston)
        k.lacks(capability::close, "weston headless has no input to close a window with");
    else
        k.lacks(capability::close, "mutter's close button is libdecor's, clicked through its host "
                                   "in window_wayland.libdecor_title_bar_on_mutter_shows_the_"
                                   "title_and_its_button_closes");
    return k;
}

}  // namespace

const std::vector<stage_kind>& stages()
{
    static const std::vector<stage_kind> kinds = {
        wayland_kind(kind::sway), wayland_kind(kind::weston), wayland_kind(kind::mutter)};
    return kinds;
}

}  // namespace contract
