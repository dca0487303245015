// The program's start-up and frame, with a seed for the clock and no pause.
#include "capture/session.h"

namespace capture {

session::session(unsigned seed) : run(start_up(seed)) {}

void session::next_frame(const std::function<void()>& while_shown)
{
    frame(*run.display, *run.field, [&] {
        if (while_shown)
            while_shown();
    });
}

}  // namespace capture
