// Start-up report and the page protocol. The two start-up lines are behaviour: byte-exact.
#include "display/graph.h"

#include <cstdlib>
#include <iostream>

#include "gfx/graphics.h"

namespace rule_graph {

graph::graph()
{
    int driver = DETECT;
    int mode = 0;  // initgraph fills it in
    initgraph(&driver, &mode, "");
    if (graphresult() != grOk) {
        std::cout << "graph error, exit" << std::endl;
        std::exit(1);
    }
    std::cout << " graph == OK" << std::endl;
}

graph::~graph() { closegraph(ALL_WINDOWS); }

void graph::swap_page()
{
    vis_p = flip_page(vis_p);
    activ_p = flip_page(activ_p);
}

void graph::vis_p_activ_p()
{
    setvisualpage(vis_p);
    setactivepage(activ_p);
}

void graph::clear() { clearviewport(); }

}  // namespace rule_graph
