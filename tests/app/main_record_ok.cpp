// Linked into app/main.cpp with the recording seam: the display opens. At the end of the
// first frame this checks the start-up order and the frame's closing calls, and ends the
// process: status 0 if they were right, 2 with the log on stderr if not.
#include <unistd.h>

#include <iostream>
#include <vector>

#include "tests/support/gfx_record.h"

namespace {

using gfx_record::call;
using gfx_record::op;

bool start_up_ok(const std::vector<call>& log)
{
    // initgraph, graphresult, then 70 flakes each asking the surface size once.
    if (log.size() < 2 + 2 * 70 || log[0] != call::initgraph(0, "") ||
        log[1] != call::graphresult())
        return false;
    for (std::size_t i = 0; i < 70; ++i)
        if (log[2 + 2 * i] != call::getmaxx() || log[3 + 2 * i] != call::getmaxy())
            return false;
    // The first frame: a full field adds nothing, so its first call is a flake's line.
    const std::vector<call> tail(log.end() - 4, log.end());
    return log[2 + 2 * 70].what == op::line &&
           tail == std::vector<call>{call::setvisualpage(0), call::setactivepage(1), call::delay(5),
                                     call::clearviewport()};
}

const bool configured = [] {
    gfx_record::set_hook([](const call& c) {
        if (c.what != op::clearviewport)
            return;
        const std::vector<call>& log = gfx_record::calls();
        if (start_up_ok(log))
            _exit(0);
        for (const call& k : log)
            std::cerr << k << '\n';
        std::cerr.flush();
        _exit(2);
    });
    return true;
}();

}  // namespace
