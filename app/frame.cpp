// The frame loop's steps. The order is what makes page flipping work: draw on the hidden
// page, show it, pause, then clear the page that just went out of sight.
#include "app/frame.h"

#include <cstdlib>

#include "gfx/graphics.h"

// The flake comes by value: the retirement test is given a copy of each flake it tests.
bool down::operator()(snowOBJ::snowflake f) const  // NOLINT(performance-unnecessary-value-param)
{
    return f.get_y() > static_cast<float>(getmaxy() + retire_margin);
}

void frame_show(rule_graph::graph& g, snowOBJ::snowflakes& field)
{
    g.swap_page();
    if (field.get_n_fl() < max_fl) {
        // Three separate statements: the draws must come as ray count, ray length, column,
        // and getmaxx() only after all three.
        const int n = std::rand() % 10 + 6;
        const int r = std::rand() % 10 + 10;
        const int rx = std::rand();
        const int x = rx % getmaxx();
        field.add_flake(snowOBJ::snowflake(x, new_flake_row, r, n));
    }
    field.draw();
    field.rotate_flakes(turn_deg);
    field.move_flakes(fall_dx, fall_dy);
    field.pop_flake_if(down());
    g.vis_p_activ_p();
}

void sleep_pause() { delay(pause_ms); }

snowfall_run start_up(unsigned seed)
{
    std::srand(seed);
    snowfall_run run;
    run.display = std::make_unique<rule_graph::graph>();
    run.field = std::make_unique<snowOBJ::snowflakes>(max_fl);
    return run;
}
