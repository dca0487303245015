// The population of flakes on screen, in order of arrival; held by value. snowflakes and its
// operations (add_flake, get_n_fl, pop_flake_if, ...) are the program's published names.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "snow/snowflake.h"

namespace snowOBJ {

class snowflakes {
public:
    // n random flakes; each makes all its draws before the next one starts.
    explicit snowflakes(int n);

    // Stores a copy of f at the end.
    void add_flake(const snowflake& f);
    void draw() const;
    void rotate_flakes(float degrees);
    void move_flakes(float dx, float dy);
    int get_n_fl() const;

    // Removes every flake for which p(flake) is true, in one stable pass. p sees each flake
    // once, first to last, as a copy. Flakes before the first removed one are not touched;
    // those after it are moved, not copied.
    template <class Pred>
    void pop_flake_if(Pred p);

private:
    std::vector<snowflake> flakes;
};

template <class Pred>
void snowflakes::pop_flake_if(Pred p)
{
    // The test gets its own copy of each flake, whatever its parameter type.
    auto goes = [&p](const snowflake& f) { return static_cast<bool>(p(snowflake(f))); };

    std::size_t w = 0;
    while (w < flakes.size() && !goes(flakes[w]))
        ++w;
    if (w == flakes.size())
        return;
    // Kept flakes move down into the gaps: their fans change owner, nothing is copied.
    for (std::size_t r = w + 1; r < flakes.size(); ++r) {
        if (!goes(flakes[r]))
            flakes[w++] = std::move(flakes[r]);
    }
    flakes.erase(flakes.begin() + static_cast<std::ptrdiff_t>(w), flakes.end());
}

}  // namespace snowOBJ
