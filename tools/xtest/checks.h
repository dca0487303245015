// What the window tests and tools agree on about the programs they run under Xvfb: the
// caption, the time limits, the window-manager cases, and what a clean end looks like.
// No test framework here, so tools link it too.
#pragma once

#include "tools/xtest/xserver.h"

#include <string>

namespace xtest {

// The caption of every window our layer opens.
inline constexpr const char* caption = "Windows BGI";

// Generous limits that only catch a hang; how fast things happen is measured by
// tools/window_latency.
constexpr milliseconds start_limit{20000};
constexpr milliseconds end_limit{10000};

// Every window behaviour is checked on a bare server and under a window manager.
struct wm_case {
    const char* name;
    bool window_manager;
};
inline constexpr wm_case wm_cases[] = {{"bare Xvfb", false}, {"openbox", true}};

int lines_in(const std::string& s);

// "" if the program ended by itself through exit with status 0, having written exactly out on
// standard output and nothing on standard error; otherwise what went wrong, in one line.
std::string unclean_exit(const run_result& r, const std::string& out);

}  // namespace xtest
