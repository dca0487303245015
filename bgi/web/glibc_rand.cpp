// rand() and srand() as glibc computes them, in place of the web C library's own (musl's, a
// different generator). The program draws every flake from rand() after srand(time(NULL)), so
// with these a page started in a given second shows the very snowfall the Linux program shows
// when started in that second. Linked ahead of the C library, these definitions are the ones
// the program gets.
//
// glibc's rand() is its random(): an additive feedback generator over 31 words (r[i] =
// r[i-31] + r[i-3], the low bit dropped), filled from the seed by a Lehmer generator and then
// run 310 steps before its first number. Unseeded, it behaves as after srand(1).
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int words = 31;
constexpr int separation = 3;

struct generator {
    std::int32_t state[words];
    int front = separation;  // glibc's fptr
    int rear = 0;            // glibc's rptr
};

std::int32_t step(generator& g)
{
    const std::uint32_t sum =
        static_cast<std::uint32_t>(g.state[g.front]) + static_cast<std::uint32_t>(g.state[g.rear]);
    g.state[g.front] = static_cast<std::int32_t>(sum);
    g.front = (g.front + 1) % words;
    g.rear = (g.rear + 1) % words;
    return static_cast<std::int32_t>(sum >> 1);
}

void seed(generator& g, unsigned value)
{
    if (value == 0)
        value = 1;
    g.state[0] = static_cast<std::int32_t>(value);
    // As glibc does it: a seed above INT_MAX starts the fill negative.
    std::int32_t word = static_cast<std::int32_t>(value);
    for (int i = 1; i < words; ++i) {
        // 16807 * word mod 2^31 - 1 without overflow (Schrage's method).
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
        if (word < 0)
            word += 2147483647;
        g.state[i] = word;
    }
    g.front = separation;
    g.rear = 0;
    for (int i = 0; i < 10 * words; ++i)
        step(g);
}

generator& the_generator()
{
    static generator g = [] {
        generator fresh{};
        seed(fresh, 1);
        return fresh;
    }();
    return g;
}

}  // namespace

extern "C" {

void srand(unsigned value) { seed(the_generator(), value); }

int rand() { return step(the_generator()); }

}  // extern "C"
