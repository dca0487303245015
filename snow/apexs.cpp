// Ray fan: the angles are single-precision on purpose; their exact bits are what gets drawn.
#include "snow/apexs.h"

#include <cstdlib>

namespace snowOBJ {

apexs::apexs(int n) : angles(static_cast<std::size_t>(n), 0.0f) { data(n); }

void apexs::data(int n)
{
    // The float nearest 2*pi (0x40C90FDB), divided in float: the step itself is rounded.
    const float step = 6.2831855f / static_cast<float>(n);
    // A running float sum, not i * step: each addition rounds, so ray 6 of 12 lands one
    // unit in the last place below float pi. The flakes are drawn from these bits.
    float a = 0.0f;
    for (float& angle : angles) {
        angle = a;
        a += step;
    }
}

void apexs::rotate(float d)
{
    for (float& angle : angles)
        angle += d;
}

float apexs::get_angle(int i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= angles.size())
        std::exit(1);
    return angles[static_cast<std::size_t>(i)];
}

std::size_t apexs::size() const { return angles.size(); }

}  // namespace snowOBJ
