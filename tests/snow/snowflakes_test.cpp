/*
 * Tests snowOBJ::snowflakes, the field that stores flakes and applies rotation, movement, drawing
 * and conditional removal to each of them in storage order. Each test starts with an empty record
 * and builds its field either with rand() from a seed or with field_at_rows, which places flake i
 * at column i + 1 so that survivors can be identified by their drawn centres. Heap counts from
 * alloc_count show whether removal copies or destroys stored flakes, and a very long ray makes a
 * one-ulp error in the rotation angle visible in a drawn end point.
 */
#include "snow/snowflakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/snow/alloc_count.h"
#include "tests/support/drawn_flakes.h"
#include "tests/support/float_bits.h"
#include "tests/support/gfx_record.h"

using gfx_record::call;
using gfx_record::drawn_flake;
using snowOBJ::snowflake;
using snowOBJ::snowflakes;

namespace {

class snowflakes_test : public testing::Test {
protected:
    void SetUp() override { gfx_record::reset(); }

    // Clears earlier calls, draws every flake, and splits the log into one drawn_flake per flake,
    // in drawing order.
    static std::vector<drawn_flake> drawn(const snowflakes& field)
    {
        gfx_record::take();
        field.draw();
        return gfx_record::drawn_flakes(gfx_record::take());
    }

    // Flakes at column i + 1 and the given rows, 6 rays of length 10.
    static snowflakes field_at_rows(const std::vector<int>& rows)
    {
        snowflakes field(0);
        for (std::size_t i = 0; i < rows.size(); ++i)
            field.add_flake(snowflake(static_cast<int>(i) + 1, rows[i], 10, 6));
        return field;
    }

    static std::vector<std::pair<int, int>> centres(const snowflakes& field)
    {
        std::vector<std::pair<int, int>> out;
        for (const drawn_flake& d : drawn(field))
            out.emplace_back(d.x, d.y);
        return out;
    }
};

}  // namespace

TEST_F(snowflakes_test, empty_field_does_nothing)
{
    snowflakes field(0);
    EXPECT_EQ(field.get_n_fl(), 0);
    field.rotate_flakes(5);
    field.move_flakes(0, 1);
    int asked = 0;
    // The comma expression counts the call and then returns true. On an empty field the predicate
    // must never be asked, and no call may reach the seam.
    field.pop_flake_if([&](snowflake) { return ++asked, true; });
    field.draw();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(field.get_n_fl(), 0);
    EXPECT_TRUE(gfx_record::calls().empty());
}

TEST_F(snowflakes_test, each_random_flake_finishes_its_draws_before_the_next)
{
    std::srand(99);
    // Each random flake uses four draws, so three flakes use twelve and the thirteenth value is
    // the next one left in the sequence.
    std::vector<int> d(4 * 3 + 1);
    for (int& v : d)
        v = std::rand();

    std::srand(99);
    const snowflakes field(3);
    EXPECT_EQ(std::rand(), d[12]);
    EXPECT_EQ(field.get_n_fl(), 3);
    const std::vector<drawn_flake> got = drawn(field);
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Flake k's draws are d[4k] to d[4k+3], in the order ray count, column, row, length, so
        // the field finishes one flake's draws before it starts the next.
        const int* f = &d[4 * k];
        EXPECT_EQ(got[k].ends.size(), static_cast<std::size_t>(f[0] % 10 + 6));
        // The field's random flakes use 639 and 479 as the moduli.
        EXPECT_EQ(got[k].x, f[1] % 639);
        EXPECT_EQ(got[k].y, f[2] % 479);
        EXPECT_EQ(got[k].ring, (f[3] % 10 + 10) / 2);
    }
}

TEST_F(snowflakes_test, removal_is_one_stable_pass_asking_once_per_flake)
{
    const struct {
        const char* what;
        std::vector<int> rows;
        std::vector<std::pair<int, int>> left;  // (column, row) of the survivors
    } rows[] = {
        {"mixed", {10, 495, 20, 600, 30}, {{1, 10}, {3, 20}, {5, 30}}},
        {"all go", {490, 491, 1000}, {}},
        {"none go", {0, 489, 100}, {{1, 0}, {2, 489}, {3, 100}}},
        {"first goes", {500, 1, 2}, {{2, 1}, {3, 2}}},
        {"last goes", {1, 2, 500}, {{1, 1}, {2, 2}}},
        {"runs", {500, 501, 1, 502, 503, 2, 3}, {{3, 1}, {6, 2}, {7, 3}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        snowflakes field = field_at_rows(r.rows);
        std::vector<float> asked;
        // The predicate takes each flake by value and records its row, so asked must list every
        // row in storage order, once each, including rows of flakes that are removed.
        field.pop_flake_if([&](snowflake f) {
            asked.push_back(f.get_y());
            // Rows above 489 are removed. In "runs", 500 and 501 go, 1 stays, 502 and 503 go, and
            // 2 and 3 stay, which leaves columns 3, 6 and 7.
            return f.get_y() > 489;
        });
        EXPECT_EQ(asked, std::vector<float>(r.rows.begin(), r.rows.end()));
        EXPECT_EQ(field.get_n_fl(), static_cast<int>(r.left.size()));
        EXPECT_EQ(centres(field), r.left);
    }
}

TEST_F(snowflakes_test, removing_nothing_leaves_the_stored_flakes_alone)
{
    snowflakes field = field_at_rows({1, 2, 3, 4});
    auto keep_all = [](snowflake) { return false; };

    // Copying a flake allocates its fan and destroying one frees it, so the counts show
    // what removal did to the stored flakes: here only the test's own copies come and go.
    alloc_count::start();
    field.pop_flake_if(keep_all);
    alloc_count::counts c = alloc_count::stop();
    EXPECT_EQ(c.news, 4);
    EXPECT_EQ(c.deletes, 4);

    alloc_count::start();
    field.pop_flake_if([](snowflake) { return true; });
    c = alloc_count::stop();
    EXPECT_EQ(c.news, 4);
    EXPECT_EQ(c.deletes, 8) << "the four test copies and the four stored flakes";
}

// The flakes after a removed one move down into its place: no fan is copied or made.
TEST_F(snowflakes_test, removal_moves_the_flakes_it_keeps)
{
    // Fans of different sizes, so copying a flake over the one before it would need a new fan.
    snowflakes field(0);
    // Only the six-ray flake is at row 500, and it comes first, so each of the other three must
    // shift down one place.
    for (int rays : {6, 7, 8, 9})
        field.add_flake(snowflake(rays, rays == 6 ? 500 : 1, 10, rays));

    alloc_count::start();
    field.pop_flake_if([](snowflake f) { return f.get_y() > 489; });
    const alloc_count::counts c = alloc_count::stop();
    EXPECT_EQ(c.news, 4) << "the test's own copies only";
    EXPECT_EQ(c.deletes, 5) << "the test's copies and the removed flake";
    // The survivors keep their order and their own ray counts, at columns 7, 8 and 9.
    EXPECT_EQ(centres(field), (std::vector<std::pair<int, int>>{{7, 1}, {8, 1}, {9, 1}}));
}

TEST_F(snowflakes_test, rotate_flakes_converts_five_degrees_to_0x3DB2B8C3)
{
    // A ray this long turns a one-ulp change of angle into several pixels of end row.
    const int huge = 2000000000;
    // Gives the row offset of ray 0's end for angle a, computed in double and rounded up with
    // ceil.
    auto end_row = [&](float a) {
        return static_cast<int>(std::ceil(std::sin(static_cast<double>(a)) * huge));
    };
    const float want = bits_float(0x3DB2B8C3);
    // Guards the test itself: the floats next to the expected angle must give different rows, or
    // the check below could not tell them apart.
    ASSERT_NE(end_row(want), end_row(bits_float(0x3DB2B8C2)));
    ASSERT_NE(end_row(want), end_row(bits_float(0x3DB2B8C4)));

    snowflakes field(0);
    field.add_flake(snowflake(0, 0, huge, 1));
    field.add_flake(snowflake(0, 0, huge, 1));
    // rotate_flakes takes whole degrees, and 5 must become exactly 0x3DB2B8C3 for every flake, not
    // a neighbouring float one ulp away.
    field.rotate_flakes(5);
    for (const drawn_flake& d : drawn(field))
        EXPECT_EQ(d.ends.at(0).second, end_row(want));

    // Rotating by 0 degrees must leave every angle unchanged.
    field.rotate_flakes(0);
    for (const drawn_flake& d : drawn(field))
        EXPECT_EQ(d.ends.at(0).second, end_row(want));
}

TEST_F(snowflakes_test, rotate_and_move_reach_every_ray_of_every_flake)
{
    snowflakes field(0);
    field.add_flake(snowflake(100, 50, 10, 6));
    field.add_flake(snowflake(300, 200, 15, 8));
    field.rotate_flakes(5);
    field.move_flakes(0, 1);

    snowflake a(100, 51, 10, 6), b(300, 201, 15, 8);
    a.rotate(bits_float(0x3DB2B8C3));
    b.rotate(bits_float(0x3DB2B8C3));
    snowflakes want(0);
    want.add_flake(a);
    want.add_flake(b);
    // Rotating and moving the whole field must give the same result as doing each to every flake
    // separately.
    EXPECT_EQ(drawn(field), drawn(want));
    // The six-ray flake turned once and moved down by one, as tabulated for one turn.
    EXPECT_EQ(drawn(field)[0].ends,
              (std::vector<std::pair<int, int>>{
                  {110, 52}, {105, 61}, {95, 60}, {91, 51}, {96, 42}, {106, 43}}));
}

TEST_F(snowflakes_test, add_flake_stores_a_copy)
{
    snowflakes field(0);
    snowflake f(100, 50, 10, 6);
    field.add_flake(f);
    const std::vector<drawn_flake> before = drawn(field);
    // Changing the original after add_flake must not show in the field, because the field keeps
    // its own copy.
    f.rotate(1.0f);
    f.move(7, 7);
    EXPECT_EQ(drawn(field), before);
}
