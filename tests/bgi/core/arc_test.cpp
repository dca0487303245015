// Arc geometry alone: the points, before any page is involved.
#include "bgi/core/arc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <utility>

namespace {

using point = std::pair<int, int>;
using i64 = std::int64_t;

std::set<point> circle(int cx, int cy, int r, const bgi::clip_rect& window)
{
    std::set<point> points;
    bgi::for_each_circle_point(cx, cy, r, window, [&](int x, int y) { points.insert({x, y}); });
    return points;
}

// The pixel rule: with u the smaller and v the larger offset, v*v - v < r*r - u*u <= v*v + v.
bool nearest_pixel(i64 dx, i64 dy, i64 r)
{
    const i64 u = std::min(std::abs(dx), std::abs(dy)), v = std::max(std::abs(dx), std::abs(dy));
    const i64 n = r * r - u * u;
    return (v * v - v < n || (n == 0 && v == 0)) && n <= v * v + v;
}

const bgi::clip_rect everywhere{INT_MIN, INT_MIN, INT_MAX, INT_MAX};

}  // namespace

TEST(arc_geometry, circles_are_the_nearest_pixels_symmetric_and_unbroken)
{
    for (int r = 1; r <= 60; ++r) {
        SCOPED_TRACE(r);
        const auto points = circle(0, 0, r, everywhere);
        for (const auto& [x, y] : points) {
            EXPECT_TRUE(nearest_pixel(x, y, r)) << x << ", " << y;
            EXPECT_EQ(points.count({-x, y}) + points.count({x, -y}) + points.count({y, x}), 3u)
                << x << ", " << y;
            // Unbroken: each pixel touches exactly two others (8-neighbourhood) ... or more
            // where the outline turns a corner, but never fewer.
            int neighbours = 0;
            for (int ny = -1; ny <= 1; ++ny)
                for (int nx = -1; nx <= 1; ++nx)
                    neighbours += (nx || ny) && points.count({x + nx, y + ny});
            EXPECT_GE(neighbours, 2) << x << ", " << y;
        }
        // Every column from -r to r has a pixel.
        for (int x = -r; x <= r; ++x) {
            bool found = false;
            for (int y = -r; y <= r && !found; ++y)
                found = points.count({x, y}) != 0;
            EXPECT_TRUE(found) << "column " << x;
        }
    }
}

// A circle cut by the window gives the same pixels as the whole circle, less those outside.
TEST(arc_geometry, cut_circles_keep_exactly_the_pixels_inside)
{
    for (int r = 0; r <= 40; ++r) {
        const auto whole = circle(100, 200, r, everywhere);
        const bgi::clip_rect cuts[] = {
            {100 - r + 1, INT_MIN, INT_MAX, INT_MAX},
            {INT_MIN, 200 - r + 1, INT_MAX, INT_MAX},
            {INT_MIN, INT_MIN, 100 + r - 1, INT_MAX},
            {INT_MIN, INT_MIN, INT_MAX, 200 + r - 1},
            {98, 190, 103, 230},
            {100 + r + 1, 0, 1000, 1000},
        };
        for (const auto& w : cuts) {
            SCOPED_TRACE(testing::Message() << "r " << r << " window " << w.left << ", " << w.top
                                            << ", " << w.right << ", " << w.bottom);
            std::set<point> expected;
            for (const auto& p : whole)
                if (bgi::contains(w, p.first, p.second))
                    expected.insert(p);
            EXPECT_EQ(circle(100, 200, r, w), expected);
        }
    }
}

// Radii up to INT_MAX cost only the window's size, and still give the nearest pixels.
TEST(arc_geometry, huge_circles_through_a_small_window)
{
    const bgi::clip_rect window{0, 0, 15, 15};
    struct row {
        int cx, cy, r;
        int min_points;
    };
    const row rows[] = {
        {-(INT_MAX - 5), 7, INT_MAX, 16},      // right edge at column 5, upright through every row
        {7, INT_MAX, INT_MAX - 3, 16},         // top at row 3, across every column
        {INT_MIN, INT_MIN, INT_MAX, 0},        // passes far away
        {1518500257, 1518500257, INT_MAX, 8},  // the diagonal part, through (7, 7)
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cx << ", " << r.cy << ", " << r.r);
        const auto points = circle(r.cx, r.cy, r.r, window);
        EXPECT_GE(static_cast<int>(points.size()), r.min_points);
        for (const auto& [x, y] : points)
            EXPECT_TRUE(nearest_pixel(i64{x} - r.cx, i64{y} - r.cy, r.r)) << x << ", " << y;
    }
}

TEST(arc_geometry, sweeps_run_counter_clockwise_from_start_to_end)
{
    struct row {
        int start, end;
        bool full, empty;
        // directions (y up) that must be in or out
        std::pair<double, double> in[3], out[2];
    };
    const row rows[] = {
        {0, 90, false, false, {{1, 0}, {1, 1}, {0, 1}}, {{-1, 0}, {1, -0.01}}},
        {90, 0, false, false, {{0, 1}, {-1, 0}, {1, 0}}, {{1, 1}, {0.5, 0.2}}},
        {-90, 0, false, false, {{0, -1}, {1, -1}, {1, 0}}, {{1, 0.01}, {-1, -1}}},
        {350, 10, false, false, {{1, 0}, {1, 0.1}, {1, -0.1}}, {{0, 1}, {-1, 0}}},
        {0, 180, false, false, {{1, 0}, {0, 1}, {-1, 0}}, {{0, -1}, {1, -0.01}}},
        {0, 360, true, false, {{1, 0}, {0, -1}, {-1, 0}}, {{0, 0}, {0, 0}}},
        {INT_MIN, INT_MIN + 720, true, false, {{1, 0}, {0, -1}, {-1, 0}}, {{0, 0}, {0, 0}}},
        {45, 45, false, true, {{0, 0}, {0, 0}, {0, 0}}, {{1, 1}, {0, 1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.start << " to " << r.end);
        const auto sweep = bgi::make_sweep(r.start, r.end);
        EXPECT_EQ(sweep.full, r.full);
        EXPECT_EQ(sweep.empty, r.empty);
        if (!r.empty) {
            for (const auto& [dx, dy] : r.in)
                EXPECT_TRUE(bgi::in_sweep(sweep, dx, dy)) << dx << ", " << dy;
        }
        if (!r.full) {
            for (const auto& [dx, dy] : r.out)
                EXPECT_FALSE(bgi::in_sweep(sweep, dx, dy)) << dx << ", " << dy;
        }
    }
}
