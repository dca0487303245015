// The snowfall as snowfall's main() runs it, from a given seed and without the pause, one
// frame at a time. Graphics through the gfx/ seam only, so the session runs over the core
// with the null window (snowfall-capture) or over the recording double (its tests) alike.
#pragma once

#include <functional>

#include "app/frame.h"

namespace capture {

class session {
public:
    // The program's start-up with srand(seed) in place of the clock: open the display
    // (which prints its status line), then the first max_fl flakes.
    explicit session(unsigned seed);

    // One frame of the program, with while_shown in place of the pause: it runs while the
    // finished page is on screen, where snowfall-capture takes its picture. The pause only
    // paces the window and changes no pixel, so a capture renders as fast as it can and the
    // GIF's delays restore the pace.
    void next_frame(const std::function<void()>& while_shown = {});

private:
    snowfall_run run;
};

}  // namespace capture
