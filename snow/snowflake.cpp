// Snowflake placement, drawing and motion. Graphics only through gfx/graphics.h.
#include "snow/snowflake.h"

#include <cmath>
#include <cstdlib>

#include "gfx/graphics.h"

namespace snowOBJ {

snowflake::snowflake(int x, int y, int radius, int n) : x(x), y(y), radius(radius), fan(n) {}

// The ray count is drawn first, then data() draws column, row and length: callers that
// replay rand() rely on that order.
snowflake::snowflake() : fan(std::rand() % 10 + 6) { data(); }

void snowflake::data()
{
    // Each rand() is its own statement so the draw order cannot depend on how the
    // compiler orders the operands of %.
    const int rx = std::rand();
    x = rx % getmaxx();
    const int ry = std::rand();
    y = ry % getmaxy();
    radius = std::rand() % 10 + 10;
}

void snowflake::draw() const
{
    const int n = static_cast<int>(fan.size());
    for (int i = 0; i < n; ++i) {
        const double a = fan.get_angle(i);
        // Rounding up, not to nearest: rays pointing left or up come out a pixel shorter,
        // and that is the look of the flake.
        const int ex = static_cast<int>(x + std::ceil(std::cos(a) * radius));
        const int ey = static_cast<int>(y + std::ceil(std::sin(a) * radius));
        line(x, y, ex, ey);
    }
    arc(x, y, 0, 360, radius / 2);
}

void snowflake::rotate(float d) { fan.rotate(d); }

void snowflake::move(float dx, float dy)
{
    // Summed in double, then truncated toward zero: int + float alone would sum in float.
    x = static_cast<int>(static_cast<double>(x) + dx);
    y = static_cast<int>(static_cast<double>(y) + dy);
}

float snowflake::get_y() const { return static_cast<float>(y); }

}  // namespace snowOBJ
