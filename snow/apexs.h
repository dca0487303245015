// The ray fan of one snowflake: one single-precision angle per ray, in radians.
// Pure model code; no graphics here. snowOBJ, apexs and its operations are the program's
// published names, kept as they are.
#pragma once

#include <cstddef>
#include <vector>

namespace snowOBJ {

class apexs {
public:
    // n angles spread evenly round the turn, ray 0 at angle 0.
    explicit apexs(int n);

    // Refills the existing angles evenly; n only sets the step.
    void data(int n);
    // Turns every ray by d radians. Angles are never wrapped back into one turn.
    void rotate(float d);
    // Ends the process with status 1, silently, for an index outside 0..size()-1.
    float get_angle(int i) const;
    std::size_t size() const;

private:
    std::vector<float> angles;
};

}  // namespace snowOBJ
