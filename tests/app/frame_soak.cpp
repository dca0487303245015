// A long run of the frame loop over the core of our layer with the null window and no pause.
// After every frame the field must be exactly what the rules allow: each flake one row
// lower, those past row 489 gone, at most one newcomer at the end (entered on row 0, now on
// row 1), never more than 70. Peak memory must not grow once the run has settled.
//
// Usage: frame_soak [frames]   (default 1,000,000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "gfx/graphics.h"

namespace {

// A field of kB from /proc/self/status (VmHWM: peak resident set, VmRSS: current), or -1.
long status_kb(const char* field)
{
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

std::vector<int> rows_of(snowOBJ::snowflakes& field)
{
    std::vector<int> rows;
    rows.reserve(max_fl);
    field.pop_flake_if([&](snowOBJ::snowflake f) {
        rows.push_back(static_cast<int>(f.get_y()));
        return false;
    });
    return rows;
}

}  // namespace

int main(int argc, char** argv)
{
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long settle = 10000;  // frames before the memory baseline is taken
    const snowfall_run run = start_up(20261216);
    rule_graph::graph& g = *run.display;
    snowOBJ::snowflakes& field = *run.field;
    const int last_row = getmaxy() + retire_margin;
    const long hwm_start = status_kb("VmHWM");
    long hwm_settled = hwm_start;

    const auto t0 = std::chrono::steady_clock::now();
    std::vector<int> before = rows_of(field);
    std::vector<int> want;
    want.reserve(max_fl);
    long entered = 0, retired = 0;
    for (long k = 1; k <= frames; ++k) {
        frame(g, field, no_pause);

        want.clear();
        for (int r : before)
            if (r + 1 <= last_row)
                want.push_back(r + 1);
        retired += static_cast<long>(before.size() - want.size());
        if (static_cast<int>(before.size()) < max_fl) {
            want.push_back(new_flake_row + 1);
            ++entered;
        }
        std::vector<int> now = rows_of(field);
        if (now != want || static_cast<int>(now.size()) > max_fl) {
            std::fprintf(stderr, "frame %ld: %zu flakes, expected %zu\n", k, now.size(),
                         want.size());
            return 1;
        }
        before.swap(now);
        if (k == settle)
            hwm_settled = status_kb("VmHWM");
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long hwm_end = status_kb("VmHWM");

    std::printf("%ld frames in %.1f s (%.1f us per frame), %ld flakes entered, %ld retired\n",
                frames, secs, secs * 1e6 / static_cast<double>(frames), entered, retired);
    std::printf("peak RSS (VmHWM): %ld kB at start, %ld kB after %ld frames, %ld kB at the end\n",
                hwm_start, hwm_settled, settle, hwm_end);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory in quarantine, so resident size grows by design.
    return 0;
#else
    if (frames > settle && hwm_end - hwm_settled > 1024) {
        std::fprintf(stderr, "peak RSS grew by %ld kB after settling\n", hwm_end - hwm_settled);
        return 1;
    }
    return 0;
#endif
}
