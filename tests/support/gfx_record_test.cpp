/*
 * Checks the recording double through the real gfx/ entry points. Each call must be logged with
 * its arguments in order, take() must empty the log, and call must print as code reads. A second
 * test shows that size, result code and hook stay in force until reset() puts the defaults back.
 * Each test starts with reset() because the state is shared across tests.
 */
#include "tests/support/gfx_record.h"

#include <gtest/gtest.h>

#include <sstream>

#include "gfx/graphics.h"

using gfx_record::call;

TEST(gfx_record, logs_every_call_with_its_arguments_in_order)
{
    gfx_record::reset();
    int driver = DETECT, mode = -1;
    // An empty path is expected to match call::initgraph(DETECT), whose default text is also
    // empty.
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(getmaxy(), 479);
    setactivepage(1);
    setvisualpage(0);
    line(1, 2, 3, 4);
    arc(5, 6, 0, 360, 7);
    clearviewport();
    delay(5);
    // Called with no argument, this must be logged as closegraph(ALL_WINDOWS).
    closegraph();
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(
        gfx_record::take(),
        (std::vector<call>{call::initgraph(DETECT), call::graphresult(), call::getmaxx(),
                           call::getmaxy(), call::setactivepage(1), call::setvisualpage(0),
                           call::line(1, 2, 3, 4), call::arc(5, 6, 0, 360, 7),
                           call::clearviewport(), call::delay(5), call::closegraph(ALL_WINDOWS)}));
    EXPECT_TRUE(gfx_record::calls().empty());

    std::ostringstream os;
    os << call::line(1, 2, 3, 4);
    EXPECT_EQ(os.str(), "line(1, 2, 3, 4)");
}

TEST(gfx_record, size_result_and_hook_are_configurable_until_reset)
{
    gfx_record::reset();
    gfx_record::set_size(99, 49);
    gfx_record::set_result(-3);
    int seen = 0;
    // The hook counts getmaxx calls only, so the two graphresult calls below leave seen at 1.
    gfx_record::set_hook([&](const call& c) { seen += c.what == gfx_record::op::getmaxx; });
    EXPECT_EQ(getmaxx(), 99);
    EXPECT_EQ(getmaxy(), 49);
    EXPECT_EQ(graphresult(), -3);
    EXPECT_EQ(graphresult(), -3);
    EXPECT_EQ(seen, 1);

    gfx_record::reset();
    EXPECT_EQ(getmaxx(), 639);
    EXPECT_EQ(graphresult(), grOk);
    // reset() dropped the hook, so the calls after it no longer count.
    EXPECT_EQ(seen, 1);
    // The log holds just the getmaxx and graphresult calls made since the reset.
    EXPECT_EQ(gfx_record::calls().size(), 2u);
}
