// Measures, for a windowed program under a private Xvfb, how long it takes to end after its
// window is closed (WM_DELETE_WINDOW) and after its X server is killed.
// Usage: window_latency <program> [runs] [caption]     e.g. window_latency
// build/default/app/snowfall 20
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// The elapsed time in milliseconds, with fractions, measured on the steady clock so that changes
// to the wall clock cannot skew a run.
double ms_since(steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

// Sorting a copy leaves the caller's vector as it was. The median is the upper middle for even
// counts: sorted times 10, 20, 30, 40 give v[2], which is 30. An empty vector prints nothing.
void print(const char* what, std::vector<double> v, int bad)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return;
    std::printf("%-12s runs %zu  median %.1f ms  max %.1f ms  unexpected status %d\n", what,
                v.size(), v[v.size() / 2], v.back(), bad);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [runs] [caption]\n", argv[0]);
        return 2;
    }
    // atoi yields 0 for text that is not a number, and then neither loop runs and nothing is
    // printed.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string caption = argc > 3 ? argv[3] : xtest::caption;
    std::vector<double> close_ms, lost_ms;
    int close_bad = 0, lost_bad = 0;
    try {
        // All the close runs use this one server; each display-lost run below needs a server of
        // its own, because it kills that server.
        xtest::xserver shared;
        for (int i = 0; i < runs; ++i) {
            xtest::child app({argv[1]}, shared.env());
            const auto w = shared.find_window(caption, xtest::start_limit, app.pid());
            if (!w)
                throw std::runtime_error("no window");
            // The fixed 300 ms pause lies outside the timed span, which starts only at t.
            std::this_thread::sleep_for(xtest::milliseconds(300));
            const auto t = steady::now();
            shared.send_delete_window(w);
            // The measured time covers both the request and the wait in finish, up to end_limit.
            const auto r = app.finish(xtest::end_limit);
            close_ms.push_back(ms_since(t));
            // A close run counts as expected only if the program finished in time, exited normally
            // and had status 0.
            close_bad += !(r.finished && r.exited && r.status == 0);
        }
        for (int i = 0; i < runs; ++i) {
            xtest::xserver x;
            xtest::child app({argv[1]}, x.env());
            if (!x.find_window(caption, xtest::start_limit, app.pid()))
                throw std::runtime_error("no window");
            std::this_thread::sleep_for(xtest::milliseconds(300));
            const auto t = steady::now();
            x.kill();
            const auto r = app.finish(xtest::end_limit);
            lost_ms.push_back(ms_since(t));
            // Here the opposite holds: losing the display must end the program normally, but with
            // a nonzero status.
            lost_bad += !(r.finished && r.exited && r.status != 0);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_latency: %s\n", e.what());
        return 1;
    }
    print("close", close_ms, close_bad);
    print("display lost", lost_ms, lost_bad);
    return 0;
}
