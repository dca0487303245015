// What the window tests and tools agree on about the programs they run under Xvfb: the
// caption, the time limits, the window-manager cases, and what a clean end looks like.
// No test framework here, so tools link it too.
#pragma once

#include "tools/xtest/xserver.h"

#include <string>
#include <utility>
#include <vector>

namespace xtest {

// The caption of every window our layer opens.
inline constexpr const char* caption = "Windows BGI";

// Generous limits that only catch a hang, on a machine busy with other work (Wine and a
// sanitizer build each make a program several times slower); how fast things happen is
// measured by tools/window_latency.
constexpr milliseconds start_limit{60000};
constexpr milliseconds end_limit{30000};

// Every window behaviour is checked on a bare server and under a window manager.
struct wm_case {
    const char* name;
    bool window_manager;
};
inline constexpr wm_case wm_cases[] = {{"bare Xvfb", false}, {"openbox", true}};

// A program of ours as a test starts it: itself, or a Windows build of it through a Wine
// runner (the Windows build's wine-run, which brings its own prefix).
struct program {
    program(std::string path, std::string wine_run)
        : path(std::move(path)), wine_run(std::move(wine_run))
    {}
    // Whether it is a Windows program run by Wine.
    bool windows() const { return !wine_run.empty(); }
    // The command line that runs it with these arguments.
    std::vector<std::string> argv(const std::vector<std::string>& args = {}) const;
    // How its lines end on standard output: a Windows program's is in text mode, with CR LF.
    std::string eol() const { return windows() ? "\r\n" : "\n"; }

    std::string path;
    std::string wine_run;
};

// Under Wine, a program that asks for a window where there is no display still starts the
// prefix's desktop process, which lingers a second or so and would serve the next program's
// windows without a display. Waits until it has ended; false if it has not within a minute or so.
// Returns true at once for a Linux program.
bool desktop_gone(const program& p);

// Makes each new xserver wait, under Wine, until the desktop process of p's prefix has ended.
// That process belongs to the X server of the program that started it: one left from an
// earlier server (whose end it has not noticed yet, on a busy machine) would be the desktop of
// the next server's first programs. p must outlive the tests.
void one_desktop_per_server(const program& p);

int lines_in(const std::string& s);

// "" if the program ended by itself through exit with status 0, having written exactly out on
// standard output and nothing on standard error; otherwise what went wrong, in one line.
std::string unclean_exit(const run_result& r, const std::string& out);

// Where a Windows program's window lies when Wine shows it, for a window whose outer corner
// (the Windows frame's) was put at the screen's corner. Wine puts the client area where
// Windows would have it inside that frame, a few pixels right of and below the corner; a
// window manager then draws its own frame around it, whose corner is near the screen's and on
// it only if its borders are as wide as Windows' (openbox's are narrower). "" if g is so;
// otherwise what is not, in one line.
std::string wine_placement_fault(const window_geometry& g, bool window_manager);

}  // namespace xtest
