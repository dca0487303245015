// snowfall: white flakes falling on black, two-page flipped. Reads nothing; the only output
// is the start-up line. It ends when the window is closed: the graphics layer exits the
// process with status 0, so nothing below is ever destroyed.
#include <ctime>

#include "app/frame.h"

int main()
{
    const snowfall_run run = start_up(static_cast<unsigned>(std::time(nullptr)));
    for (;;)
        frame(*run.display, *run.field);
}
