/*
 * Checks snowOBJ::snowflake through the calls it makes on the graphics seam as gfx_record records
 * them: one line per ray from the centre, then one full-circle arc whose radius is the ray length
 * divided by two. The fixture clears the record before each test, and drawn() discards earlier
 * calls, draws one flake and parses the log. The random constructor and data() are checked against
 * rand() replayed from the same seed, so both the number of draws and their order are part of what
 * is tested.
 */
#include "snow/snowflake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/support/drawn_flakes.h"
#include "tests/support/float_bits.h"
#include "tests/support/gfx_record.h"

using gfx_record::call;
using gfx_record::drawn_flake;
using gfx_record::op;
using snowOBJ::snowflake;

namespace {

const float five_deg = bits_float(0x3DB2B8C3);

class snowflake_test : public testing::Test {
protected:
    void SetUp() override { gfx_record::reset(); }

    // What one flake draws, read back from the seam.
    static drawn_flake drawn(const snowflake& f)
    {
        // take() empties the log, so only this flake's calls are parsed.
        gfx_record::take();
        f.draw();
        const std::vector<drawn_flake> d = gfx_record::drawn_flakes(gfx_record::calls());
        EXPECT_EQ(d.size(), 1u);
        return d.empty() ? drawn_flake{} : d[0];
    }
};

using ends = std::vector<std::pair<int, int>>;

struct drawn_row {
    const char* what;
    int x, y, radius, n;
    int turns;                                              // rotations by 5 degrees before drawing
    std::vector<std::pair<int, std::pair<int, int>>> rays;  // ray index -> end point
    // Radius of the closing arc, the ray length halved by integer division: 15 gives 7 and 19
    // gives 9.
    int ring;
};

}  // namespace

TEST_F(snowflake_test, draws_the_tabulated_rays_then_the_ring)
{
    // End points are exact pixels and are not mirror images: ray 3 of six ends at column 91, not
    // 90, and ray 4 sits 8 rows above the centre while ray 1 sits 9 below, because the float
    // angles decide the rounding.
    const drawn_row rows[] = {
        {"6 rays",
         100,
         50,
         10,
         6,
         0,
         {{0, {110, 50}},
          {1, {105, 59}},
          {2, {95, 59}},
          {3, {91, 50}},
          {4, {96, 42}},
          {5, {105, 42}}},
         5},
        {"6 rays turned once",
         100,
         50,
         10,
         6,
         1,
         {{0, {110, 51}},
          {1, {105, 60}},
          {2, {95, 59}},
          {3, {91, 50}},
          {4, {96, 41}},
          {5, {106, 42}}},
         5},
        {"12 rays, ray 6 just below pi", 100, 50, 10, 12, 0, {{0, {110, 50}}, {6, {91, 51}}}, 5},
        {"8 rays, radius 15", 100, 50, 15, 8, 0, {{0, {115, 50}}, {6, {101, 36}}}, 7},
        {"9 rays, radius 19", 320, 0, 19, 9, 0, {{0, {339, 0}}}, 9},
    };
    for (const drawn_row& r : rows) {
        SCOPED_TRACE(r.what);
        snowflake f(r.x, r.y, r.radius, r.n);
        // One turn moves ray 0 from row 50 to row 51 and ray 5 from column 105 to column 106.
        for (int k = 0; k < r.turns; ++k)
            f.rotate(five_deg);

        gfx_record::take();
        f.draw();
        const std::vector<call> log = gfx_record::take();
        ASSERT_EQ(log.size(), static_cast<std::size_t>(r.n) + 1);
        for (int i = 0; i < r.n; ++i) {
            EXPECT_EQ(log[i].what, op::line);
            EXPECT_EQ(log[i].args[0], r.x);
            EXPECT_EQ(log[i].args[1], r.y);
        }
        for (const auto& [i, end] : r.rays)
            EXPECT_EQ(log[i], call::line(r.x, r.y, end.first, end.second)) << "ray " << i;
        EXPECT_EQ(log.back(), call::arc(r.x, r.y, 0, 360, r.ring));
    }
}

TEST_F(snowflake_test, given_values_are_kept_and_read_nothing_from_the_surface)
{
    const snowflake f(320, 0, 12, 9);
    // Building a flake from given values makes no seam call, whereas the random constructor asks
    // for getmaxx and getmaxy.
    EXPECT_TRUE(gfx_record::calls().empty());
    EXPECT_EQ(f.get_y(), 0.0f);
    const drawn_flake d = drawn(f);
    EXPECT_EQ(d.x, 320);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.ends.size(), 9u);
    EXPECT_EQ(d.ends[0], std::make_pair(332, 0));
    EXPECT_EQ(d.ring, 6);
}

TEST_F(snowflake_test, random_flake_draws_count_column_row_length_in_that_order)
{
    const struct {
        unsigned seed;
        int maxx, maxy;
    } rows[] = {{1, 639, 479}, {42, 639, 479}, {20261216, 639, 479}, {7, 99, 49}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seed);
        gfx_record::reset();
        gfx_record::set_size(r.maxx, r.maxy);
        std::srand(r.seed);
        int d[5];
        for (int& v : d)
            v = std::rand();

        std::srand(r.seed);
        const snowflake f;
        // Reseeding and finding the fifth value of the sequence here shows that the constructor
        // used exactly four.
        EXPECT_EQ(std::rand(), d[4]) << "exactly four draws";
        EXPECT_EQ(gfx_record::take(), (std::vector<call>{call::getmaxx(), call::getmaxy()}));

        const drawn_flake got = drawn(f);
        // For example, a first draw of 23 gives 23 % 10 + 6 = 9 rays, so ray counts range from 6
        // to 15 and radii from 10 to 19.
        EXPECT_EQ(got.ends.size(), static_cast<std::size_t>(d[0] % 10 + 6));
        // The column and row are taken modulo the sizes passed to set_size, which is 99 and 49 in
        // the last row.
        EXPECT_EQ(got.x, d[1] % r.maxx);
        EXPECT_EQ(got.y, d[2] % r.maxy);
        const int radius = d[3] % 10 + 10;
        EXPECT_EQ(got.ends[0], std::make_pair(got.x + radius, got.y))
            << "ray 0 points along angle 0";
        EXPECT_EQ(got.ring, radius / 2);
    }
}

TEST_F(snowflake_test, data_replaces_position_and_length_but_keeps_the_fan)
{
    snowflake f(5, 6, 7, 11);
    f.rotate(five_deg);
    std::srand(3);
    // data() draws three values (column, row and length) and no ray count, so the fan of 11 keeps
    // both its rays and its rotation.
    const int rx = std::rand(), ry = std::rand(), rr = std::rand();
    std::srand(3);
    f.data();

    // The expected flake uses 639 and 479 as the moduli.
    snowflake want(rx % 639, ry % 479, rr % 10 + 10, 11);
    want.rotate(five_deg);
    EXPECT_EQ(drawn(f), drawn(want));
}

TEST_F(snowflake_test, move_truncates_the_double_sum_toward_zero)
{
    const struct {
        int x, y;
        float dx, dy;
        int want_x, want_y;
    } rows[] = {
        {100, 50, 0, 1, 100, 51},
        {100, 50, 2.75f, -0.5f, 102, 49},
        {0, 0, -0.5f, -1.5f, 0, -1},
        // int + float would be summed in float and lose the 1.
        {16777217, 0, 0.25f, 0, 16777217, 0},
    };
    // The sum is truncated toward zero, so 0 - 0.5 gives 0 and 0 - 1.5 gives -1, not -1 and -2.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " + " << r.dx << "," << r.dy);
        snowflake f(r.x, r.y, 10, 1);
        f.move(r.dx, r.dy);
        const drawn_flake d = drawn(f);
        EXPECT_EQ(d.x, r.want_x);
        EXPECT_EQ(d.y, r.want_y);
    }
}

TEST_F(snowflake_test, falls_490_rows_and_reports_rows_as_float)
{
    snowflake f(123, 0, 10, 6);
    for (int k = 0; k < 489; ++k)
        f.move(0, 1);
    EXPECT_EQ(f.get_y(), 489.0f);
    f.move(0, 1);
    EXPECT_EQ(f.get_y(), 490.0f);
    EXPECT_EQ(drawn(f).x, 123);
}

TEST_F(snowflake_test, copies_are_deep)
{
    const snowflake src(100, 50, 10, 6);
    const drawn_flake orig = drawn(src);

    // Copying and assigning must each give the flake its own fan, so rotating or moving the copy
    // leaves the source's drawing unchanged.
    snowflake copy(src);
    copy.rotate(five_deg);
    copy.move(3, 4);
    EXPECT_EQ(drawn(src), orig);

    // The target starts with 15 rays, so assignment has to replace a larger fan with six.
    snowflake assigned(1, 2, 3, 15);
    assigned = src;
    EXPECT_EQ(drawn(assigned), orig);
    assigned.rotate(five_deg);
    EXPECT_EQ(drawn(src), orig);
    EXPECT_NE(drawn(assigned), orig);
}
