/*
 * Pins down snowOBJ::apexs bit for bit: a fan of n ray angles built as a running float sum from
 * zero with step 2π/n, refilled by data(), shifted by rotate() without wrapping, copied by value,
 * and ending the process with status 1 and no output on a bad index. Comparisons are exact because
 * the expected values come from the same float arithmetic, and angles_of reads a whole fan back so
 * that two fans compare in one check.
 */
#include "snow/apexs.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/float_bits.h"

using snowOBJ::apexs;

namespace {

// 5 degrees as the field converts it.
const float five_deg = bits_float(0x3DB2B8C3);

std::vector<float> angles_of(const apexs& a)
{
    std::vector<float> v;
    for (int i = 0; i < static_cast<int>(a.size()); ++i)
        v.push_back(a.get_angle(i));
    return v;
}

}  // namespace

TEST(apexs, six_rays_are_the_running_float_sum)
{
    const apexs a(6);
    // Each literal is the float nearest the printed value; ray 0 is exactly zero.
    const std::vector<float> want = {0.0f,       1.0471976f, 2.0943952f,
                                     3.1415927f, 4.1887903f, 5.2359877f};
    EXPECT_EQ(angles_of(a), want);
    EXPECT_EQ(float_bits(a.get_angle(0)), 0u);
    const float step = a.get_angle(1);
    // The expected value is four additions of the step, left to right, not 4 * step, because the
    // two can round differently.
    EXPECT_EQ(a.get_angle(4), ((step + step) + step) + step);
}

TEST(apexs, twelve_rays_put_ray_six_one_ulp_below_float_pi)
{
    const apexs a(12);
    EXPECT_EQ(float_bits(a.get_angle(6)), 0x40490FDAu);
    // Six rounded additions and one multiplication land on different floats here, so the fan has
    // to be summed rather than scaled.
    EXPECT_NE(float_bits(a.get_angle(6)), float_bits(6 * a.get_angle(1)));
}

TEST(apexs, sizes_follow_the_ray_count)
{
    for (int n : {0, 1, 6, 15}) {
        SCOPED_TRACE(n);
        const apexs a(n);
        EXPECT_EQ(a.size(), static_cast<std::size_t>(n));
        if (n > 0) {
            EXPECT_EQ(a.get_angle(0), 0.0f);
        }
    }
}

TEST(apexs, data_refills_from_zero_with_the_new_step_keeping_the_count)
{
    apexs a(6);
    a.rotate(five_deg);
    a.data(6);
    EXPECT_EQ(angles_of(a), angles_of(apexs(6)));

    // data(3) changes only the step and keeps all six entries, so rays 3 to 5 reach a full turn
    // and go past it.
    a.data(3);
    const float step3 = 6.2831855f / 3;
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a.get_angle(0), 0.0f);
    EXPECT_EQ(a.get_angle(1), step3);
    EXPECT_EQ(a.get_angle(3), (step3 + step3) + step3);

    apexs empty(0);
    empty.data(0);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(apexs, rotate_adds_to_every_angle_in_float)
{
    const apexs before(6);
    apexs a(6);
    a.rotate(five_deg);
    EXPECT_EQ(float_bits(a.get_angle(0)), 0x3DB2B8C3u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const float want = before.get_angle(i) + five_deg;
        EXPECT_EQ(float_bits(a.get_angle(i)), float_bits(want));
    }
}

TEST(apexs, angles_are_never_wrapped)
{
    apexs a(6);
    float sum = 0.0f;
    for (int k = 0; k < 100; ++k) {
        a.rotate(five_deg);
        sum += five_deg;
    }
    EXPECT_EQ(float_bits(a.get_angle(0)), float_bits(sum));
    // 500 degrees is about 8.7266 radians; an angle reduced modulo 2π would be about 2.443
    // instead.
    EXPECT_NEAR(a.get_angle(0), 8.7266f, 1e-3);
    EXPECT_GT(a.get_angle(5), 6.2831855f);
}

TEST(apexs, copies_are_independent)
{
    const apexs src(6);
    const std::vector<float> orig = angles_of(src);

    apexs copy(src);
    copy.rotate(five_deg);
    EXPECT_EQ(angles_of(src), orig);

    apexs assigned(2);
    // The target held two entries and must end up with the source's six.
    assigned = src;
    assigned.rotate(five_deg);
    EXPECT_EQ(assigned.size(), 6u);
    EXPECT_EQ(angles_of(src), orig);
    EXPECT_EQ(angles_of(assigned), angles_of(copy));
}

TEST(apexs_death, index_out_of_range_exits_with_status_one_silently)
{
    const apexs a(6);
    // "^$" requires that nothing is written to stderr.
    EXPECT_EXIT(a.get_angle(-1), testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(a.get_angle(6), testing::ExitedWithCode(1), "^$");
    const apexs none(0);
    EXPECT_EXIT(none.get_angle(0), testing::ExitedWithCode(1), "^$");
}
