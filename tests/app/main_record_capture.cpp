// Linked into app/main.cpp with the recording seam and snowfall-capture's session, with the
// clock fixed through the linker (-Wl,--wrap=time): time() returns SNOWFALL_FIXED_TIME. After
// SNOWFALL_FRAMES frames of main() this runs the capture's session from the same seed for as
// many frames and ends the process: status 0 if the session made exactly main()'s calls but
// for main()'s pauses, 2 with the first difference on stderr if not.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

#include "app/frame.h"
#include "capture/session.h"
#include "tests/support/gfx_record.h"

extern "C" std::time_t __real_time(std::time_t* t);

extern "C" std::time_t __wrap_time(std::time_t* t)
{
    const char* fixed = std::getenv("SNOWFALL_FIXED_TIME");
    if (fixed == nullptr)
        return __real_time(t);
    const auto v = static_cast<std::time_t>(std::strtoll(fixed, nullptr, 10));
    if (t != nullptr)
        *t = v;
    return v;
}

namespace {

using gfx_record::call;
using gfx_record::op;

[[noreturn]] void fail(const std::string& what)
{
    std::cerr << what << std::endl;
    _exit(2);
}

// main()'s calls with its pauses taken out; each frame must have exactly one, right before the
// clear that ends the frame.
std::vector<call> without_pauses(const std::vector<call>& log, long frames)
{
    std::vector<call> out;
    long pauses = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].what != op::delay) {
            out.push_back(log[i]);
            continue;
        }
        if (log[i] != call::delay(pause_ms) || i + 1 == log.size() ||
            log[i + 1].what != op::clearviewport)
            fail("main() paused other than once before each clear");
        ++pauses;
    }
    if (pauses != frames)
        fail("main() paused " + std::to_string(pauses) + " times in " + std::to_string(frames) +
             " frames");
    return out;
}

void compare(long frames)
{
    const std::vector<call> program = without_pauses(gfx_record::take(), frames);
    // From the environment, not from time(): a clock that was not fixed shows as a difference.
    const char* fixed = std::getenv("SNOWFALL_FIXED_TIME");
    if (fixed == nullptr)
        fail("SNOWFALL_FIXED_TIME is not set");
    capture::session run(static_cast<unsigned>(std::strtoll(fixed, nullptr, 10)));
    for (long k = 0; k < frames; ++k)
        run.next_frame();
    const std::vector<call> captured = gfx_record::take();
    for (std::size_t i = 0; i < program.size() && i < captured.size(); ++i) {
        if (program[i] != captured[i]) {
            std::cerr << "call " << i << ": main() made " << program[i] << ", the capture "
                      << captured[i] << std::endl;
            _exit(2);
        }
    }
    if (program.size() != captured.size())
        fail("main() made " + std::to_string(program.size()) + " calls, the capture " +
             std::to_string(captured.size()));
    _exit(0);
}

const bool configured = [] {
    const char* frames_text = std::getenv("SNOWFALL_FRAMES");
    const long frames = frames_text != nullptr ? std::atol(frames_text) : 300;
    gfx_record::set_hook([frames, clears = 0L, comparing = false](const call& c) mutable {
        if (comparing || c.what != op::clearviewport || ++clears < frames)
            return;
        comparing = true;  // the session's own calls come through here too
        compare(frames);
    });
    return true;
}();

}  // namespace
