// Float <-> bit pattern, for tests where the exact rounding is the behaviour.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint32_t float_bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float bits_float(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
