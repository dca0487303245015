// Runs the real main() linked with the recording seam (see main_record_*.cpp). No X server
// is involved; xtest::child only runs the program and collects its output.
#include <gtest/gtest.h>

#include <chrono>

#include "tools/xtest/xserver.h"

namespace {

xtest::run_result run(const char* path)
{
    xtest::child c({path}, {});
    return c.finish(std::chrono::seconds(30));
}

}  // namespace

TEST(main, failed_start_up_prints_the_error_line_and_exits_with_one_before_any_flake)
{
    const xtest::run_result r = run(MAIN_RECORD_FAIL);
    ASSERT_TRUE(r.finished && r.exited);
    EXPECT_EQ(r.out, "graph error, exit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

TEST(main, starts_by_opening_the_display_then_making_70_flakes_then_runs_frames)
{
    const xtest::run_result r = run(MAIN_RECORD_OK);
    ASSERT_TRUE(r.finished && r.exited);
    EXPECT_EQ(r.out, " graph == OK\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

// snowfall-capture's session makes exactly the real main()'s calls from the same seed, frame
// after frame, but for main()'s pause: the GIF is the program's picture, not a copy of it.
TEST(main, the_capture_makes_main_s_calls_from_the_same_seed_but_for_the_pause)
{
    for (const char* seed : {"1", "1765843200"}) {
        SCOPED_TRACE(seed);
        xtest::child c({MAIN_RECORD_CAPTURE},
                       {std::string("SNOWFALL_FIXED_TIME=") + seed, "SNOWFALL_FRAMES=300"});
        const xtest::run_result r = c.finish(std::chrono::seconds(120));
        ASSERT_TRUE(r.finished && r.exited);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, " graph == OK\n graph == OK\n");
    }
}
