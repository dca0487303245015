// What showing frames costs before anything is drawn: the program's loop and page protocol
// (draw on the hidden page, show it, pause 5 ms, clear the page out of sight) with one short
// line a frame instead of seventy flakes, in the real window. Every frame still differs from
// the last, so every refresh presents. bench/program_speed_wayland.sh runs it in rounds of its
// own, between snowfall's.
#include "gfx/graphics.h"

int main()
{
    int driver = DETECT;
    int mode = 0;
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk)
        return 1;
    int active = 1;
    setactivepage(active);
    for (int x = 0;; x = (x + 1) % 600) {
        line(x, 240, x + 20, 240);
        setvisualpage(active);
        active = 1 - active;
        setactivepage(active);
        delay(5);
        clearviewport();
    }
}
