// The clean-end check and its helpers for window tests and tools.
#include "tools/xtest/checks.h"

#include <algorithm>
#include <stdexcept>

namespace xtest {

// Builds the command line in order: for a Windows program the Wine runner comes first, so it runs
// the program, then the program's path, then args. For example, {"-q"} becomes {wine_run, path,
// "-q"} under Wine and {path, "-q"} otherwise.
std::vector<std::string> program::argv(const std::vector<std::string>& args) const
{
    std::vector<std::string> out;
    if (windows())
        out.push_back(wine_run);
    out.push_back(path);
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

bool desktop_gone(const program& p)
{
    if (!p.windows())
        return true;
    // Asks the runner itself whether the prefix's desktop has ended. It counts as gone only if the
    // runner exits by itself with status 0, so a crash, a signal or a hang all give false.
    child wait({p.wine_run, "--desktop-gone"}, {});
    // The runner gives up after 60 s; this only catches the runner hanging.
    const run_result r = wait.finish(milliseconds(90000));
    return r.exited && r.status == 0;
}

namespace {

// before_each_server takes a plain function pointer with no argument, so the hook reaches its
// program through this pointer. Only the program of the latest call is used.
const program* desktop_owner = nullptr;

void wait_for_desktop()
{
    // The exception leaves the xserver constructor before Xvfb is spawned, so no server starts
    // while an old desktop lingers.
    if (!desktop_gone(*desktop_owner))
        throw std::runtime_error("xtest: the Wine desktop of an earlier X server is still there");
}

}  // namespace

void one_desktop_per_server(const program& p)
{
    if (!p.windows())
        return;
    desktop_owner = &p;
    before_each_server(wait_for_desktop);
}

int lines_in(const std::string& s)
{
    // Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

std::string unclean_exit(const run_result& r, const std::string& out)
{
    std::string what;
    // Joins each fault after the first with "; ", for example "status 1; stderr \"x\"".
    const auto add = [&](const std::string& fault) { what += (what.empty() ? "" : "; ") + fault; };
    // Only one of the three end states is reported. A kill at the limit takes precedence over the
    // signal or the status it caused.
    if (!r.finished)
        add("still running at the time limit (killed)");
    else if (!r.exited)
        add("ended by signal " + std::to_string(r.signal));
    else if (r.status != 0)
        add("status " + std::to_string(r.status));
    if (r.out != out)
        add("stdout \"" + r.out + "\", expected \"" + out + "\"");
    if (!r.err.empty())
        add("stderr \"" + r.err + "\"");
    return what;
}

std::string wine_placement_fault(const window_geometry& g, bool window_manager)
{
    const auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    // The client area must sit a little inside the corner: x from 1 to 15, and y above x but below
    // 64, since a title bar makes the top inset the larger. For example, 8,31 passes and 0,0
    // fails.
    if (g.x <= 0 || g.x >= 16 || g.y <= g.x || g.y >= 64)
        return "client area at " + at(g.x, g.y) + ", not just inside a frame at the corner";
    // With a window manager, its frame must start on or after the screen's corner and before the
    // client area on both axes. For example, frame 0,0 around client 8,31 passes.
    if (window_manager && (g.frame_x < 0 || g.frame_y < 0 || g.frame_x >= g.x || g.frame_y >= g.y))
        return "frame at " + at(g.frame_x, g.frame_y) + " does not surround the client area at " +
               at(g.x, g.y) + " from near the corner";
    return "";
}

}  // namespace xtest
