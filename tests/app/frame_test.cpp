/*
 * Tests frame() and down() against the recording graphics seam, with no real display. Each test
 * builds a field, runs one or more frames, then reads the recorded calls through
 * gfx_record::take() and compares their order, the flakes they draw and the rows left in the
 * field. The newcomer's line count, radius and column come from rand(), so tests seed it and use
 * replay to predict those draws. Because replay reseeds, every test that calls it restores the
 * seed before calling frame.
 */
#include "app/frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/drawn_flakes.h"
#include "tests/support/float_bits.h"
#include "tests/support/gfx_record.h"

using gfx_record::call;
using gfx_record::drawn_flake;
using gfx_record::op;
using snowOBJ::snowflake;
using snowOBJ::snowflakes;

namespace {

class frame_test : public testing::Test {
protected:
    void SetUp() override
    {
        // The graph's own start-up calls and printed text are discarded, so each test starts with
        // an empty log.
        gfx_record::reset();
        testing::internal::CaptureStdout();
        g = std::make_unique<rule_graph::graph>();
        testing::internal::GetCapturedStdout();
        gfx_record::take();
    }

    // Draws outside any frame to see the field's state; drops whatever the log held.
    static std::vector<drawn_flake> drawn(const snowflakes& field)
    {
        gfx_record::take();
        field.draw();
        return gfx_record::drawn_flakes(gfx_record::take());
    }

    static drawn_flake drawn(const snowflake& f)
    {
        // A field of one shows how a single flake would be drawn, to compare against the drawn
        // flakes of a real field.
        snowflakes one(0);
        one.add_flake(f);
        return drawn(one).at(0);
    }

    static std::vector<float> rows_of(snowflakes& field)
    {
        std::vector<float> rows;
        // The predicate always returns false, so nothing is removed; it only visits the flakes in
        // field order and records each row.
        field.pop_flake_if([&](snowflake f) { return rows.push_back(f.get_y()), false; });
        return rows;
    }

    // The next k values of rand() after skipping `skip`, from seed s.
    static std::vector<int> replay(unsigned s, int skip, int k)
    {
        // Reseeds the global generator, so the caller must seed again before relying on rand()
        // itself.
        std::srand(s);
        for (int i = 0; i < skip; ++i)
            std::rand();
        std::vector<int> v(static_cast<std::size_t>(k));
        for (int& x : v)
            x = std::rand();
        return v;
    }

    std::unique_ptr<rule_graph::graph> g;
};

// The turn the test expects one frame to give the newcomer, built from its exact bits so the
// comparison is bit for bit.
const float five_deg = bits_float(0x3DB2B8C3);

std::vector<op> repeat(op o, std::size_t n) { return std::vector<op>(n, o); }

}  // namespace

TEST_F(frame_test, calls_come_in_frame_order_with_getmaxx_after_the_new_flakes_draws)
{
    snowflakes field(0);
    field.add_flake(snowflake(10, 100, 10, 6));
    field.add_flake(snowflake(20, 489, 11, 7));
    field.add_flake(snowflake(30, 200, 12, 8));
    // d[0] gives the newcomer's line count, d[1] its radius and d[2] its column; d[3] is the next
    // draw.
    const std::vector<int> d = replay(5, 0, 4);

    std::srand(5);
    int rand_at_getmaxx = -1;
    // Drawing rand() inside getmaxx shows how many draws came before it: d[3] means all three of
    // the newcomer's draws did.
    gfx_record::set_hook([&](const call& c) {
        if (c.what == op::getmaxx)
            rand_at_getmaxx = std::rand();
    });
    frame(*g, field);
    gfx_record::set_hook(nullptr);
    const std::vector<call> log = gfx_record::take();

    // Old flakes draw 6, 7 and 8 lines; the newcomer draws d[0] % 10 + 6, each group closed by one
    // arc.
    const std::size_t n_new = static_cast<std::size_t>(d[0] % 10 + 6);
    std::vector<op> want = {op::getmaxx};
    for (std::size_t n : {std::size_t{6}, std::size_t{7}, std::size_t{8}, n_new}) {
        const std::vector<op> lines = repeat(op::line, n);
        want.insert(want.end(), lines.begin(), lines.end());
        want.push_back(op::arc);
    }
    // One getmaxy per flake, from the retire check after drawing.
    const std::vector<op> asks = repeat(op::getmaxy, 4);
    want.insert(want.end(), asks.begin(), asks.end());
    want.insert(want.end(), {op::setvisualpage, op::setactivepage, op::delay, op::clearviewport});
    EXPECT_EQ(gfx_record::ops_of(log), want);

    EXPECT_EQ(rand_at_getmaxx, d[3]) << "getmaxx came before all three draws were made";
    EXPECT_EQ(drawn(field).back().x, d[2] % 639);
    const std::vector<call> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<call>{call::setvisualpage(0), call::setactivepage(1),
                                       call::delay(5), call::clearviewport()}));
}

TEST_F(frame_test, a_field_of_69_gains_one_flake_drawn_on_row_0_and_ending_on_row_1)
{
    const unsigned seeds[] = {1, 77, 4242};
    for (unsigned s : seeds) {
        SCOPED_TRACE(s);
        std::srand(s);
        snowflakes field(69);
        // Making 69 flakes takes four draws each, 276 in all, so the newcomer's draws are the next
        // three.
        const std::vector<int> d = replay(s, 4 * 69, 3);
        const int n = d[0] % 10 + 6, r = d[1] % 10 + 10, x = d[2] % 639;
        // Restores the generator to where the field's construction left it.
        std::srand(s);
        for (int i = 0; i < 4 * 69; ++i)
            std::rand();

        gfx_record::take();
        frame(*g, field);
        const std::vector<drawn_flake> in_frame = gfx_record::drawn_flakes(gfx_record::take());
        ASSERT_EQ(in_frame.size(), 70u);
        EXPECT_EQ(in_frame.back(), drawn(snowflake(x, 0, r, n)));
        EXPECT_EQ(field.get_n_fl(), 70);

        snowflake after(x, 1, r, n);
        after.rotate(five_deg);
        EXPECT_EQ(drawn(field).back(), drawn(after));
        EXPECT_EQ(rows_of(field).back(), 1.0f);
    }
}

TEST_F(frame_test, a_flake_on_row_489_is_drawn_there_and_gone_one_on_488_survives)
{
    snowflakes field(0);
    field.add_flake(snowflake(100, 489, 10, 6));
    field.add_flake(snowflake(200, 488, 10, 6));
    frame(*g, field);
    const std::vector<drawn_flake> in_frame = gfx_record::drawn_flakes(gfx_record::take());
    ASSERT_EQ(in_frame.size(), 3u);
    EXPECT_EQ(in_frame[0].y, 489);
    EXPECT_EQ(in_frame[1].y, 488);
    // The survivor on row 489, then the flake that entered on row 0.
    EXPECT_EQ(rows_of(field), (std::vector<float>{489.0f, 1.0f}));
}

TEST_F(frame_test, the_first_frame_shows_the_initial_70_unturned_then_turns_and_moves_them)
{
    std::srand(2026);
    // Seeding twice gives two identical fields, one run through frame and one moved by hand.
    snowflakes field(max_fl);
    std::srand(2026);
    snowflakes want(max_fl);
    gfx_record::take();

    frame(*g, field);
    const std::vector<call> log = gfx_record::take();
    EXPECT_EQ(gfx_record::drawn_flakes(log), drawn(want));
    EXPECT_TRUE(gfx_record::only(log, {op::getmaxx}).empty())
        << "no flake is added to a full field";
    EXPECT_EQ(gfx_record::only(log, {op::getmaxy}).size(), 70u);

    // The expected field: every flake turned by 5 and moved down one row, none retired.
    want.rotate_flakes(5);
    want.move_flakes(0, 1);
    EXPECT_EQ(field.get_n_fl(), 70);
    EXPECT_EQ(drawn(field), drawn(want));
}

TEST_F(frame_test, pages_over_four_frames_draw_hidden_from_the_second_frame_on)
{
    snowflakes field(0);
    for (int k = 0; k < 4; ++k)
        frame(*g, field);
    const std::vector<call> log = gfx_record::take();

    // The graphics system starts with both pages at 0.
    int active = 0, visual = 0;
    struct seen {
        int on_screen = -1, drawn_on = -1, shown = -1, cleared = -1;
    };
    // A clear ends a frame and opens the next entry, so the last, empty entry is dropped
    // afterwards.
    std::vector<seen> frames(1);
    for (const call& c : log) {
        seen& f = frames.back();
        if (c.what == op::line && f.drawn_on < 0) {
            f.drawn_on = active;
            f.on_screen = visual;
        } else if (c.what == op::setvisualpage) {
            visual = c.args[0];
            f.shown = visual;
        } else if (c.what == op::setactivepage) {
            active = c.args[0];
        } else if (c.what == op::clearviewport) {
            f.cleared = active;
            frames.emplace_back();
        }
    }
    frames.pop_back();
    ASSERT_EQ(frames.size(), 4u);
    // Columns: page on screen at the first line, page drawn on, page shown, page cleared. The
    // first frame draws on the visible page 0; from the second on, drawing goes to the page not
    // shown.
    const int table[4][4] = {{0, 0, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(frames[k].on_screen, table[k][0]);
        EXPECT_EQ(frames[k].drawn_on, table[k][1]);
        EXPECT_EQ(frames[k].shown, table[k][2]);
        EXPECT_EQ(frames[k].cleared, table[k][3]);
        EXPECT_NE(frames[k].cleared, frames[k].shown) << "never wipe the page on screen";
    }
}

// Gone means row > maxy + 10: with maxy 479, row 489 stays and 490 goes.
TEST(down, holds_strictly_beyond_ten_rows_below_the_bottom_asking_each_time)
{
    const struct {
        int maxy, row;
        bool gone;
    } rows[] = {{479, 0, false},    {479, 489, false}, {479, 490, true},
                {479, 10000, true}, {99, 109, false},  {99, 110, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "maxy " << r.maxy << " row " << r.row);
        gfx_record::reset();
        gfx_record::set_size(639, r.maxy);
        EXPECT_EQ(down()(snowflake(5, r.row, 10, 6)), r.gone);
        // down() asks getmaxy once per call, never caching the size.
        EXPECT_EQ(gfx_record::take(), std::vector<call>{call::getmaxy()});
    }
}
