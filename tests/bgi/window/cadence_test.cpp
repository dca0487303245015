// The window thread's present cadence on a clock of the test's own.
#include "bgi/window/cadence.h"

#include <gtest/gtest.h>

namespace {

using bgi::cadence;
using bgi::window_event;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr milliseconds period{16};
const cadence::time_point t0{};

TEST(cadence, a_present_is_due_once_a_period_has_passed)
{
    cadence c(period, t0);
    EXPECT_FALSE(c.due(t0));
    EXPECT_FALSE(c.due(t0 + period - nanoseconds(1)));
    EXPECT_TRUE(c.due(t0 + period));
    EXPECT_EQ(c.timeout(true, t0 + milliseconds(6)), milliseconds(10));
    EXPECT_EQ(c.timeout(true, t0 + milliseconds(40)), nanoseconds::zero());
    EXPECT_EQ(c.timeout(false, t0), nanoseconds(-1)) << "nothing to show: no limit";
}

// Presents at the given times, each once due: a late one does not push the next one back, yet
// two never fall into one period.
TEST(cadence, a_late_present_keeps_the_beat_and_two_never_share_a_period)
{
    struct row {
        milliseconds presented_at;
        milliseconds next_due;
    } rows[] = {
        {milliseconds(16), milliseconds(32)},  // on time
        {milliseconds(24), milliseconds(32)},  // late by half a period: the beat holds
        {milliseconds(40), milliseconds(56)},  // past the next beat: a whole period after it
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.presented_at.count());
        cadence c(period, t0);
        ASSERT_TRUE(c.due(t0 + r.presented_at));
        c.presented(t0 + r.presented_at);
        EXPECT_FALSE(c.due(t0 + r.next_due - nanoseconds(1)));
        EXPECT_TRUE(c.due(t0 + r.next_due));
        EXPECT_FALSE(c.late(t0 + r.presented_at));
        EXPECT_TRUE(c.late(t0 + r.next_due));
    }
}

// A clock that stands still: the wait that ran out is the refresh.
TEST(cadence, a_wait_that_ran_out_is_the_refresh_whatever_the_clock_says)
{
    cadence c(period, t0);
    c.waited(window_event::none);
    EXPECT_FALSE(c.due(t0));
    c.waited(window_event::timeout);
    EXPECT_TRUE(c.due(t0));
    c.presented(t0);
    EXPECT_FALSE(c.due(t0));
    c.waited(window_event::timeout);
    c.waited(window_event::none);
    EXPECT_FALSE(c.due(t0)) << "only the last wait counts";
    EXPECT_FALSE(c.held()) << "a paced window always hears of changes";
}

TEST(cadence, paced_by_the_window_system_a_present_waits_for_its_word)
{
    cadence c(nanoseconds::zero(), t0);
    EXPECT_TRUE(c.held());
    EXPECT_FALSE(c.due(t0 + milliseconds(1000)));
    EXPECT_EQ(c.timeout(true, t0), nanoseconds(-1));
    c.waited(window_event::ready);
    c.waited(window_event::none);  // the word stands until a present
    EXPECT_FALSE(c.held());
    EXPECT_TRUE(c.due(t0));
    EXPECT_FALSE(c.late(t0));
    c.presented(t0);
    EXPECT_TRUE(c.held());
    EXPECT_FALSE(c.due(t0));
}

}  // namespace
