/*
 * Checks the raster primitives draw_line, draw_arc and fill_rect in four ways: against exact
 * hand-drawn 16 x 16 pictures, against the same line drawn unclipped on a larger page, against
 * clip rectangles that every set pixel must lie in, and with a traced draw against a plain one.
 * Each case gets a fresh test_page, so no case sees another's pixels, and SCOPED_TRACE names the
 * case on failure. A picture is a vector of strings, row y from the top, column x within it, where
 * '#' marks any non-zero pixel whatever its colour. Every draw must also leave
 * page.guards_intact() true.
 */
#include "bgi/core/raster.h"

#include "tests/bgi/core/test_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using bgi::testing::test_page;
using picture = std::vector<std::string>;

namespace {

// One table row: a line from (x1, y1) to (x2, y2) and the page it must leave. Reversed pairs such
// as "steep" and "steep reversed" share one picture, so the pixels must not depend on which end
// the line starts from.
struct line_case {
    const char* name;
    int x1, y1, x2, y2;
    picture expected;  // 16 rows of 16
};

// clang-format off
const line_case line_cases[] = {
    {"horizontal", 2, 3, 9, 3,
     {"................", "................", "................", "..########......",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"vertical", 4, 1, 4, 6,
     {"................", "....#...........", "....#...........", "....#...........",
      "....#...........", "....#...........", "....#...........", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"diagonal", 0, 0, 5, 5,
     {"#...............", ".#..............", "..#.............", "...#............",
      "....#...........", ".....#..........", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"anti-diagonal up to the corner", 10, 5, 15, 0,
     {"...............#", "..............#.", ".............#..", "............#...",
      "...........#....", "..........#.....", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"steep", 1, 1, 3, 8,
     {"................", ".#..............", ".#..............", "..#.............",
      "..#.............", "..#.............", "..#.............", "...#............",
      "...#............", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"steep reversed", 3, 8, 1, 1,
     {"................", ".#..............", ".#..............", "..#.............",
      "..#.............", "..#.............", "..#.............", "...#............",
      "...#............", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"shallow rising", 0, 4, 7, 1,
     {"................", "......##........", "....##..........", "..##............",
      "##..............", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"shallow rising reversed", 7, 1, 0, 4,
     {"................", "......##........", "....##..........", "..##............",
      "##..............", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"single point", 7, 7, 7, 7,
     {"................", "................", "................", "................",
      "................", "................", "................", ".......#........",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"whole bottom row", 0, 15, 15, 15,
     {"................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "################"}},
    // Clipped: far past every edge, the visible part is what the unclipped line would set.
    {"INT_MIN to INT_MAX along a row", INT_MIN, 5, INT_MAX, 5,
     {"................", "................", "................", "................",
      "................", "################", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"INT_MIN to INT_MAX along a column", 9, INT_MAX, 9, INT_MIN,
     {".........#......", ".........#......", ".........#......", ".........#......",
      ".........#......", ".........#......", ".........#......", ".........#......",
      ".........#......", ".........#......", ".........#......", ".........#......",
      ".........#......", ".........#......", ".........#......", ".........#......"}},
    {"corner to corner of the int plane", INT_MIN, INT_MIN, INT_MAX, INT_MAX,
     {"#...............", ".#..............", "..#.............", "...#............",
      "....#...........", ".....#..........", "......#.........", ".......#........",
      "........#.......", ".........#......", "..........#.....", "...........#....",
      "............#...", ".............#..", "..............#.", "...............#"}},
    // Rises one row over 2^32 - 1 columns; the step comes exactly at column 0.
    {"one row over the whole int range", INT_MIN, 0, INT_MAX, 1,
     {"................", "################", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"far away, never crossing", INT_MIN, INT_MIN, INT_MAX, INT_MIN,
     {"................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"passes just outside the corner", -1, 1, 1, -1,
     {"#...............", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
};
// clang-format on

}  // namespace

// For example, "shallow rising" runs from (0, 4) to (7, 1): 7 columns across and 3 rows up, so
// each of rows 4, 3, 2 and 1 gets two pixels, at columns 0-1, 2-3, 4-5 and 6-7.
TEST(raster, lines_set_exactly_their_pixels)
{
    for (const auto& c : line_cases) {
        SCOPED_TRACE(c.name);
        test_page page(16, 16);
        // page.all() is a clip of the whole page, so only the page's own edges cut these lines;
        // colour 15 draws, and any non-zero colour would show as '#'.
        bgi::draw_line(page.surf(), page.all(), c.x1, c.y1, c.x2, c.y2, 15);
        EXPECT_EQ(page.picture(), c.expected);
        EXPECT_TRUE(page.guards_intact());
    }
}

// Every line between points on, next to and well beyond each edge: the clipped line on a
// 16 x 16 page equals the same line drawn whole on a larger page, cut to the small one.
TEST(raster, clipped_lines_match_the_unclipped_line_inside)
{
    // The values sit far before the page, just before it, on its edges, just inside, in the middle
    // and just and far beyond it. That gives 11^4 = 14641 lines, each drawn twice.
    const int coords[] = {-40, -7, -1, 0, 1, 8, 14, 15, 16, 22, 55};
    // The big page is 16 + 96 = 112 wide, and a shifted coordinate runs from -40 + 48 = 8 to 55 +
    // 48 = 103. Every line therefore lies wholly inside the big page, and that page's drawing is
    // the unclipped reference.
    constexpr int margin = 48;
    for (int x1 : coords)
        for (int y1 : coords)
            for (int x2 : coords)
                for (int y2 : coords) {
                    test_page small(16, 16);
                    bgi::draw_line(small.surf(), small.all(), x1, y1, x2, y2, 15);
                    // A new pair of pages for each line, so a failure points at one line and not
                    // at what earlier lines left behind.
                    test_page big(16 + 2 * margin, 16 + 2 * margin);
                    bgi::draw_line(big.surf(), big.all(), x1 + margin, y1 + margin, x2 + margin,
                                   y2 + margin, 15);
                    // Only whether a pixel is set is compared, not its colour. The loops stop at
                    // the first difference.
                    bool same = small.guards_intact();
                    for (int y = 0; y < 16 && same; ++y)
                        for (int x = 0; x < 16 && same; ++x)
                            same = (small.at(x, y) != 0) == (big.at(x + margin, y + margin) != 0);
                    // ADD_FAILURE rather than an EXPECT inside the loops, so a bad line is
                    // reported once with its endpoints, not once per pixel.
                    if (!same)
                        ADD_FAILURE()
                            << "line (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")";
                }
}

TEST(raster, clip_rectangle_bounds_every_primitive)
{
    // One clip and one way of drawing under it. The lambdas below capture nothing, so they convert
    // to the plain function pointer in draw.
    struct shape {
        const char* name;
        bgi::clip_rect clip;
        void (*draw)(const bgi::surface&, const bgi::clip_rect&);
    };
    // A clip_rect reads {left, top, right, bottom} with both corners inclusive, as the fill test
    // below shows: {2, 3, 5, 4} fills columns 2 to 5 of rows 3 and 4.
    const shape shapes[] = {
        {"lines across a window",
         {3, 4, 10, 12},
         [](const bgi::surface& s, const bgi::clip_rect& c) {
             // i runs from -20 to 34 in steps of 3, so the lines start and end far outside the 16
             // x 16 page and sweep across the clip window from both directions.
             for (int i = -20; i < 36; i += 3) {
                 bgi::draw_line(s, c, i, -20, 15 - i, 40, 15);
                 bgi::draw_line(s, c, -20, i, 40, 15 - i, 15);
             }
         }},
        {"circles round a window",
         {3, 4, 10, 12},
         [](const bgi::surface& s, const bgi::clip_rect& c) {
             // The centre (7, 8) is inside the window. Radii 0 to 29 go from wholly inside,
             // through crossing the window's edges, to circles that pass outside the whole page.
             for (int r = 0; r < 30; ++r)
                 bgi::draw_arc(s, c, 7, 8, 0, 360, r, 15);
         }},
        {"lines with a clip larger than the page",
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         [](const bgi::surface& s, const bgi::clip_rect& c) {
             bgi::draw_line(s, c, INT_MIN, 3, INT_MAX, 12, 15);
             bgi::draw_line(s, c, 3, INT_MIN, 12, INT_MAX, 15);
         }},
        {"fill with a clip larger than the page",
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         [](const bgi::surface& s, const bgi::clip_rect& c) { bgi::fill_rect(s, c, 15); }},
    };
    for (const auto& sh : shapes) {
        SCOPED_TRACE(sh.name);
        test_page page(16, 16);
        sh.draw(page.surf(), sh.clip);
        EXPECT_TRUE(page.guards_intact());
        // drawn must end above zero, so that each shape is shown to reach its clip; a draw that
        // set nothing would otherwise pass the contains checks unseen.
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (page.at(x, y) != 0) {
                    ++drawn;
                    EXPECT_TRUE(bgi::contains(sh.clip, x, y)) << x << ", " << y;
                }
        EXPECT_GT(drawn, 0);
    }
}

TEST(raster, fill_covers_its_rectangle_and_nothing_else)
{
    test_page page(16, 16);
    bgi::fill_rect(page.surf(), {2, 3, 5, 4}, 7);
    // right 8 is below left 9, so this rectangle has no columns and must leave the page untouched.
    bgi::fill_rect(page.surf(), {9, 9, 8, 12}, 7);  // empty
    const picture expected = {
        "................", "................", "................", "..####..........",
        "..####..........", "................", "................", "................",
        "................", "................", "................", "................",
        "................", "................", "................", "................"};
    EXPECT_EQ(page.picture(), expected);
    // page.picture() shows only set or not, so the fill colour is read back from one pixel.
    EXPECT_EQ(page.at(2, 3), 7);
    EXPECT_TRUE(page.guards_intact());
}

namespace {

// Angles are in degrees and r is the radius. The pictures show 0 pointing right and 90 pointing
// up, toward smaller y, with the arc running counter-clockwise from start to end.
struct arc_case {
    const char* name;
    int start, end, r;
    picture expected;  // centre (7, 7)
};

// clang-format off
const arc_case arc_cases[] = {
    {"full circle", 0, 360, 3,
     {"................", "................", "................", "................",
      "......###.......", ".....#...#......", "....#.....#.....", "....#.....#.....",
      "....#.....#.....", ".....#...#......", "......###.......", "................",
      "................", "................", "................", "................"}},
    {"first quadrant, counter-clockwise from right to up", 0, 90, 3,
     {"................", "................", "................", "................",
      ".......##.......", ".........#......", "..........#.....", "..........#.....",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"end below start wraps through 0", 90, 0, 3,
     {"................", "................", "................", "................",
      "......##........", ".....#..........", "....#...........", "....#.....#.....",
      "....#.....#.....", ".....#...#......", "......###.......", "................",
      "................", "................", "................", "................"}},
    {"negative start, right to down", -90, 0, 3,
     {"................", "................", "................", "................",
      "................", "................", "................", "..........#.....",
      "..........#.....", ".........#......", ".......##.......", "................",
      "................", "................", "................", "................"}},
    {"diagonal to diagonal over the top", 45, 135, 3,
     {"................", "................", "................", "................",
      "......###.......", ".....#...#......", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"full turn from a non-zero start", 370, 10, 2,
     {"................", "................", "................", "................",
      "................", "......###.......", ".....#...#......", ".....#...#......",
      ".....#...#......", "......###.......", "................", "................",
      "................", "................", "................", "................"}},
    {"equal angles draw nothing", 180, 180, 3,
     {"................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"radius 0 is the centre", 0, 360, 0,
     {"................", "................", "................", "................",
      "................", "................", "................", ".......#........",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"negative radius draws nothing", 0, 360, -4,
     {"................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
      "................", "................", "................", "................"}},
    {"radius 9 clipped on three sides", 0, 360, 9,
     {".##.........##..", "#.............#.", "#.............#.", "...............#",
      "...............#", "................", "................", "................",
      "................", "................", "...............#", "...............#",
      "#.............#.", "#.............#.", ".##.........##..", "...##.....##...."}},
};
// clang-format on

}  // namespace

// "full turn from a non-zero start" (370 to 10) draws a whole circle, while "equal angles draw
// nothing" (180 to 180) draws none. The table thus requires that angles are not simply reduced mod
// 360 before start and end are compared.
TEST(raster, arcs_set_exactly_their_pixels)
{
    for (const auto& c : arc_cases) {
        SCOPED_TRACE(c.name);
        test_page page(16, 16);
        bgi::draw_arc(page.surf(), page.all(), 7, 7, c.start, c.end, c.r, 15);
        EXPECT_EQ(page.picture(), c.expected);
        EXPECT_TRUE(page.guards_intact());
    }
}

// Only the page bounds are checked here, not the exact pixels.
TEST(raster, arcs_far_off_the_page_or_huge_stay_inside)
{
    struct row {
        int cx, cy, start, end, r;
    };
    // Extreme values make sums like cx + r overflow int. In {-1000, 7, -30, 30, 1007} the centre
    // lies 1000 columns left of the page, and the radius of 1007 brings the arc near angle 0 back
    // across it at x = 7.
    const row rows[] = {
        {INT_MAX, INT_MAX, 0, 360, INT_MAX}, {INT_MIN, INT_MIN, 0, 360, INT_MAX},
        {7, 7, INT_MIN, INT_MAX, INT_MAX},   {INT_MIN, 7, 0, 360, INT_MAX},
        {-1000, 7, -30, 30, 1007},           {7, INT_MAX, 45, 315, INT_MAX},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.cx << ", " << r.cy << ", " << r.start << ", " << r.end << ", " << r.r);
        test_page page(16, 16);
        bgi::draw_arc(page.surf(), page.all(), r.cx, r.cy, r.start, r.end, r.r, 15);
        EXPECT_TRUE(page.guards_intact());
    }
}

namespace {

// A traced draw stores the same pixels as the plain one and names each of them, and no other,
// in at most max_call_stores offsets: on 32- and 16-bit pictures, rows with padding beyond
// them, lines and arcs of every kind, clipped and far off the picture.
template <class Pixel>
void check_traces(int width, int height, int pitch, int calls)
{
    // A fixed seed, so a failing call number repeats from run to run.
    std::mt19937 gen(7);
    // uniform_int_distribution draws from lo to hi inclusive, so pick(INT_MIN, INT_MAX) can return
    // either extreme.
    const auto pick = [&gen](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(gen);
    };
    // Sized by pitch rather than width, so the padding after each row is part of both buffers.
    // Comparing whole buffers then also checks that padding stays 0.
    const std::size_t size = static_cast<std::size_t>(pitch) * height;
    std::vector<Pixel> plain(size), traced(size);
    const bgi::basic_surface<Pixel> a{plain.data(), width, height, pitch};
    const bgi::basic_surface<Pixel> b{traced.data(), width, height, pitch};
    const bgi::clip_rect clip{0, 0, width - 1, height - 1};
    std::vector<std::uint32_t> trace(bgi::max_call_stores(b));
    for (int i = 0; i < calls; ++i) {
        std::fill(plain.begin(), plain.end(), Pixel{0});
        std::fill(traced.begin(), traced.end(), Pixel{0});
        const int x = pick(-40, width + 40), y = pick(-40, height + 40);
        // The traced draw takes end and leaves it just past the last offset it wrote. end -
        // trace.data() is the count read back below.
        std::uint32_t* end = trace.data();
        // i % 4 cycles through a short line, a line to anywhere, a full circle and an arc with
        // random angles, so each kind gets a quarter of the calls.
        const int kind = i % 4;
        if (kind == 0) {  // a short line near the picture
            const int x2 = x + pick(-30, 30), y2 = y + pick(-30, 30);
            bgi::draw_line(a, clip, x, y, x2, y2, Pixel{9});
            bgi::draw_line(b, clip, x, y, x2, y2, Pixel{9}, end);
        } else if (kind == 1) {  // a line to anywhere
            const int x2 = pick(INT_MIN, INT_MAX), y2 = pick(INT_MIN, INT_MAX);
            bgi::draw_line(a, clip, x, y, x2, y2, Pixel{9});
            bgi::draw_line(b, clip, x, y, x2, y2, Pixel{9}, end);
        } else {  // a circle or an arc, small to huge
            const int start = kind == 2 ? 0 : pick(-720, 720);
            const int stop = kind == 2 ? 360 : pick(-720, 720);
            // Roughly one radius in four is any non-negative int. The rest run from -2 to 400, so
            // negative and zero radii are covered too.
            const int r = pick(0, 3) == 0 ? pick(0, INT_MAX) : pick(-2, 400);
            bgi::draw_arc(a, clip, x, y, start, stop, r, Pixel{9});
            bgi::draw_arc(b, clip, x, y, start, stop, r, Pixel{9}, end);
        }
        ASSERT_LE(static_cast<std::size_t>(end - trace.data()), trace.size()) << "call " << i;
        // Tracing must not change which pixels are stored or their colour 9.
        ASSERT_EQ(plain, traced) << "call " << i;
        // A draw may name one offset more than once, so the names are sorted and made unique
        // before comparing.
        std::vector<std::uint32_t> named(trace.data(), end), drawn;
        std::sort(named.begin(), named.end());
        named.erase(std::unique(named.begin(), named.end()), named.end());
        // Offsets are indices into the buffer, y * pitch + x, collected in increasing order. So
        // drawn is already sorted, as named is after the sort.
        for (std::size_t o = 0; o < size; ++o)
            if (traced[o] != 0)
                drawn.push_back(static_cast<std::uint32_t>(o));
        // Equality means every stored pixel is named and no unstored one is.
        ASSERT_EQ(named, drawn) << "call " << i;
    }
}

TEST(raster, traced_draws_name_exactly_the_pixels_they_store)
{
    // The first picture has no row padding. The second pads each 100-pixel row to 117, and the
    // 16-bit one pads 90 to 96.
    check_traces<std::uint32_t>(640, 480, 640, 200);
    check_traces<std::uint32_t>(100, 70, 117, 3000);
    check_traces<std::uint16_t>(90, 120, 96, 3000);
}

}  // namespace
