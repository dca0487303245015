// The program's start-up and frame, minus the clock seed and the pause.
#include "capture/session.h"

#include <cstdlib>

#include "app/frame.h"
#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"

namespace capture {

session::session(unsigned seed)
{
    std::srand(seed);
    display = std::make_unique<rule_graph::graph>();
    field = std::make_unique<snowOBJ::snowflakes>(max_fl);
}

void session::next_frame(std::uint8_t* picture)
{
    // frame() is frame_show(), delay(pause_ms), clear(). The pause only paces the window
    // and changes no pixel, so it is left out: a capture renders as fast as it can, and the
    // GIF's delays restore the pace.
    frame_show(*display, *field);
    if (picture != nullptr) {
        // Right after vis_p_activ_p: the page the window would now show. Read in place: the
        // null window has no thread of its own.
        const std::uint8_t* page = bgi::inspect::page(bgi::inspect::visual_page());
        // The program draws white (15) on black (0) only.
        constexpr std::size_t size = std::size_t{bgi::page_width} * bgi::page_height;
        for (std::size_t i = 0; i < size; ++i) picture[i] = page[i] != 0 ? 1 : 0;
    }
    display->clear();
}

}  // namespace capture
