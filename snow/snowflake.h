// One snowflake: centre, ray length and ray fan; drawn through the gfx/ seam only.
// snowflake and its operations are the program's published names, kept as they are.
#pragma once

#include "snow/apexs.h"

namespace snowOBJ {

class snowflake {
public:
    // Keeps the three integers as given; the fan has n rays from angle 0.
    snowflake(int x, int y, int radius, int n);
    // A random flake anywhere on the surface. Needs an open display (reads its size).
    snowflake();

    // New random centre and ray length; the fan stays as it is.
    void data();
    // The rays, then a ring of half the ray length, on the active page.
    void draw() const;
    void rotate(float d);
    void move(float dx, float dy);
    float get_y() const;

private:
    int x = 0;
    int y = 0;
    int radius = 0;
    apexs fan;
};

}  // namespace snowOBJ
