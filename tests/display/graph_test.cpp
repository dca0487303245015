/*
 * Tests rule_graph::graph against a recording graphics layer, where gfx_record logs each call and
 * take() returns and clears that log. Building a graph makes two calls: initgraph with DETECT,
 * then graphresult. It then prints an OK line, and its destruction calls closegraph. A failing
 * result makes the constructor print an error line and exit with code 1. The later tests check the
 * order of page calls and flip_page's mapping.
 */
#include "display/graph.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <memory>

#include "gfx/graphics.h"
#include "tests/support/gfx_record.h"

using gfx_record::call;
using rule_graph::graph;

namespace {

// Swallows the start-up line so that tests of later calls keep stdout clean.
std::unique_ptr<graph> quiet_graph()
{
    testing::internal::CaptureStdout();
    auto g = std::make_unique<graph>();
    testing::internal::GetCapturedStdout();
    return g;
}

}  // namespace

TEST(graph, start_up_detects_the_driver_and_prints_exactly_one_ok_line)
{
    gfx_record::reset();
    testing::internal::CaptureStdout();
    {
        const graph g;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), " graph == OK\n");
        EXPECT_EQ(gfx_record::take(),
                  (std::vector<call>{call::initgraph(DETECT, ""), call::graphresult()}));
    }
    // g's destruction at the closing brace is what records closegraph.
    EXPECT_EQ(gfx_record::take(), std::vector<call>{call::closegraph(ALL_WINDOWS)});
}

TEST(graph_death, failed_start_up_prints_the_error_line_and_exits_with_one)
{
    // The "still running" line would break the regex, so the constructor must exit before it.
    EXPECT_EXIT(
        {
            gfx_record::reset();
            gfx_record::set_result(-3);
            dup2(STDERR_FILENO, STDOUT_FILENO);  // death tests only see stderr
            const graph g;
            std::fputs("still running\n", stderr);
        },
        testing::ExitedWithCode(1), "^graph error, exit\n$");
}

TEST(graph, pages_alternate_from_visual_one_active_zero)
{
    gfx_record::reset();
    const auto g = quiet_graph();
    // Drops the start-up calls so the log holds only page calls.
    gfx_record::take();
    // Each pair is {visual, active}: it starts at 1,0, and each swap_page exchanges the two.
    const int want[][2] = {{1, 0}, {0, 1}, {1, 0}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        if (k > 0)
            g->swap_page();
        g->vis_p_activ_p();
        EXPECT_EQ(gfx_record::take(), (std::vector<call>{call::setvisualpage(want[k][0]),
                                                         call::setactivepage(want[k][1])}))
            << "visual page first";
    }
    g->clear();
    EXPECT_EQ(gfx_record::take(), std::vector<call>{call::clearviewport()});
}

TEST(graph, flip_page_sends_one_to_zero_and_anything_else_to_one)
{
    // Both 2 and -2 map to 1; only 1 maps to 0.
    const int rows[][2] = {{1, 0}, {0, 1}, {2, 1}, {-2, 1}, {3, 1}};
    for (const auto& r : rows)
        EXPECT_EQ(rule_graph::flip_page(r[0]), r[1]) << r[0];
}
