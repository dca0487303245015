// The flake population: creation, bulk actions, the degrees-to-radians step.
#include "snow/snowflakes.h"

namespace snowOBJ {

snowflakes::snowflakes(int n)
{
    for (int i = 0; i < n; ++i)
        add_flake(snowflake());
}

void snowflakes::add_flake(const snowflake& f) { flakes.push_back(f); }

void snowflakes::draw() const
{
    for (const snowflake& f : flakes)
        f.draw();
}

void snowflakes::rotate_flakes(float degrees)
{
    const float pi = 3.1415927f;
    // The product is kept in double (it is exact there) and only the quotient is rounded
    // to float: 5 degrees must come out as 0x3DB2B8C3.
    const float radians = static_cast<float>(static_cast<double>(degrees) * pi / 180.0f);
    for (snowflake& f : flakes)
        f.rotate(radians);
}

void snowflakes::move_flakes(float dx, float dy)
{
    for (snowflake& f : flakes)
        f.move(dx, dy);
}

int snowflakes::get_n_fl() const { return static_cast<int>(flakes.size()); }

}  // namespace snowOBJ
