// Line clipping by step ranges. The raster calls this once per line.
#include "bgi/core/clip.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace bgi {

namespace {

using i64 = std::int64_t;
// Products of two 33-bit distances need 66 bits; only lines longer than 2^30 pixels go here.
__extension__ typedef __int128 i128;

constexpr i64 narrow_limit = i64{1} << 30;

// ceil(n * d / q) for n, d >= 0 and q > 0, exact for all distances a line can have.
i64 mul_div_ceil(i64 n, i64 d, i64 q)
{
    if (n < narrow_limit * 4 && d < narrow_limit)
        return (n * d + q - 1) / q;
    return static_cast<i64>((static_cast<i128>(n) * d + q - 1) / q);
}

}  // namespace

line_run clip_line(int x1, int y1, int x2, int y2, const clip_rect& clip)
{
    line_run run;
    if (is_empty(clip))
        return run;

    const bool steep = std::llabs(i64{y2} - y1) > std::llabs(i64{x2} - x1);
    // p is the major coordinate, q the minor one.
    i64 p1 = steep ? y1 : x1, q1 = steep ? x1 : y1;
    i64 p2 = steep ? y2 : x2, q2 = steep ? x2 : y2;
    if (p2 < p1) {
        std::swap(p1, p2);
        std::swap(q1, q2);
    }
    const i64 d = p2 - p1;
    const int minor_sign = q2 < q1 ? -1 : 1;
    const i64 a = (q2 - q1) * minor_sign;

    const i64 p_lo = steep ? clip.top : clip.left, p_hi = steep ? clip.bottom : clip.right;
    const i64 q_lo = steep ? clip.left : clip.top, q_hi = steep ? clip.right : clip.bottom;

    // Steps whose major coordinate is inside.
    i64 i0 = std::max<i64>(0, p_lo - p1);
    i64 i1 = std::min<i64>(d, p_hi - p1);
    if (i0 > i1)
        return run;

    // Minor offsets k (0..a) that are inside.
    i64 k_lo = minor_sign > 0 ? q_lo - q1 : q1 - q_hi;
    i64 k_hi = minor_sign > 0 ? q_hi - q1 : q1 - q_lo;
    k_lo = std::max<i64>(k_lo, 0);
    k_hi = std::min<i64>(k_hi, a);
    if (k_lo > k_hi)
        return run;

    // The offset at step i is floor((2ia + d) / 2d), which never decreases: the first step
    // reaching k_lo and the last staying at k_hi bound the visible run.
    if (k_lo > 0)
        i0 = std::max(i0, mul_div_ceil(2 * k_lo - 1, d, 2 * a));
    if (k_hi < a)
        i1 = std::min(i1, mul_div_ceil(2 * k_hi + 1, d, 2 * a) - 1);
    if (i0 > i1)
        return run;

    i64 k = 0;
    i64 err = d;  // (2 * i0 * a + d) mod 2d with i0 = 0
    if (i0 > 0) {
        const i128 n = static_cast<i128>(2 * i0) * a + d;
        const i64 two_d = 2 * d;
        k = static_cast<i64>(n / two_d);
        err = static_cast<i64>(n % two_d);
    }

    const i64 p = p1 + i0;
    const i64 q = q1 + minor_sign * k;
    run.x = static_cast<int>(steep ? q : p);
    run.y = static_cast<int>(steep ? p : q);
    run.count = i1 - i0 + 1;
    run.major_dx = steep ? 0 : 1;
    run.major_dy = steep ? 1 : 0;
    run.minor_dx = steep ? minor_sign : 0;
    run.minor_dy = steep ? 0 : minor_sign;
    run.err = err;
    run.err_step = 2 * a;
    run.err_limit = d > 0 ? 2 * d : 1;
    return run;
}

}  // namespace bgi
