// A fixed frame of flakes like the program's, for the benchmarks: the same line and arc calls
// whatever draws them.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

struct segment {
    int x1, y1, x2, y2;
};
struct ring {
    int x, y, r;
};

// 70 flakes like the program's: 6 to 15 rays of 10 to 19 pixels from a centre anywhere on
// the surface (some cut by an edge), and a ring of half the ray length. Fixed, not random.
struct flake_frame {
    std::vector<segment> rays;
    std::vector<ring> rings;

    flake_frame()
    {
        std::uint32_t seed = 12345;
        auto next = [&seed](int bound) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(bound));
        };
        for (int f = 0; f < 70; ++f) {
            const int n = next(10) + 6, r = next(10) + 10;
            const int x = next(639), y = next(490);
            for (int i = 0; i < n; ++i) {
                const double a = 6.283185307179586 * i / n + f;
                rays.push_back({x, y, x + static_cast<int>(std::ceil(r * std::cos(a))),
                                y + static_cast<int>(std::ceil(r * std::sin(a)))});
            }
            rings.push_back({x, y, r / 2});
        }
    }
};

}  // namespace bench
