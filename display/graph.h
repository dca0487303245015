// Display control: opens the graphics display and flips between pages 0 and 1.
// Graphics only through the gfx/ seam. rule_graph, graph and its members (swap_page,
// vis_p_activ_p, vis_p, activ_p, ...) are the program's published names, kept as they are.
#pragma once

namespace rule_graph {

// The page after p in the two-page cycle: 1 becomes 0, anything else becomes 1.
constexpr int flip_page(int p) { return p == 1 ? 0 : 1; }

class graph {
public:
    // Opens the display and prints " graph == OK", or prints "graph error, exit" and ends
    // the process with status 1.
    graph();
    // Closes every graphics window.
    ~graph();
    // One display per program: a copy would close it twice.
    graph(const graph&) = delete;
    graph& operator=(const graph&) = delete;

    void swap_page();
    // Shows vis_p, then makes activ_p the drawing page, in that order.
    void vis_p_activ_p();
    void clear();

private:
    int vis_p = 1;
    int activ_p = 0;
};

}  // namespace rule_graph
