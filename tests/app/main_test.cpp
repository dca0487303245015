// Runs the real main() linked with the recording seam (see main_record_*.cpp).
#include <gtest/gtest.h>

#include "tests/support/run_program.h"

TEST(main, failed_start_up_prints_the_error_line_and_exits_with_one_before_any_flake)
{
    const program_result r = run_program(MAIN_RECORD_FAIL);
    EXPECT_EQ(r.out, "graph error, exit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

TEST(main, starts_by_opening_the_display_then_making_70_flakes_then_runs_frames)
{
    const program_result r = run_program(MAIN_RECORD_OK);
    EXPECT_EQ(r.out, " graph == OK\n");
    EXPECT_EQ(r.status, 0) << r.err;
}
