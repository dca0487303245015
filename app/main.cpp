// snowfall: white flakes falling on black, two-page flipped. Reads nothing; the only output
// is the start-up line. It ends when the window is closed: the graphics layer exits the
// process with status 0, so nothing below is ever destroyed.
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/frame.h"
#include "display/graph.h"
#include "snow/snowflakes.h"

int main()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The display first: random flakes are placed with getmaxx() and getmaxy().
    const std::unique_ptr<rule_graph::graph> g = std::make_unique<rule_graph::graph>();
    const std::unique_ptr<snowOBJ::snowflakes> field = std::make_unique<snowOBJ::snowflakes>(max_fl);
    for (;;)
        frame(*g, *field);
}
