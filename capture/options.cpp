// The command line of snowfall-capture.
#include "capture/options.h"

#include "capture/quoted.h"

#include <cstring>

namespace capture {

const char usage[] = "usage: snowfall-capture [--frames N] [--seed S] [--every K] OUT.gif";

namespace {

// Plain decimal digits only: no sign, blanks or base prefix, so "-1", " 5" and "0x10" are
// refused instead of being read as something the user did not mean.
bool parse_number(const char* text, unsigned long long max, unsigned long long& value)
{
    if (*text == '\0')
        return false;
    unsigned long long v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > max)
            return false;  // checked every digit, so v * 10 cannot overflow
    }
    value = v;
    return true;
}

struct number_option {
    const char* name;
    unsigned long long min;
    unsigned long long max;
};

}  // namespace

bool parse_options(int argc, const char* const* argv, options& opts, std::string& error)
{
    static constexpr number_option frames_opt{"--frames", 1, max_frames};
    static constexpr number_option seed_opt{"--seed", 0, 4294967295ull};
    static constexpr number_option every_opt{"--every", 1, max_every};

    bool have_out = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_done && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_done = true;
                continue;
            }
            if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                opts.help = true;
                return true;
            }
            if (std::strcmp(arg, "--version") == 0) {
                opts.version = true;
                return true;
            }
            const number_option* which = nullptr;
            for (const number_option* o : {&frames_opt, &seed_opt, &every_opt})
                if (std::strcmp(arg, o->name) == 0)
                    which = o;
            if (which == nullptr) {
                error = "unknown option " + quoted(arg);
                return false;
            }
            if (i + 1 >= argc) {
                error = std::string(which->name) + " needs a value";
                return false;
            }
            const char* text = argv[++i];
            unsigned long long v = 0;
            if (!parse_number(text, which->max, v) || v < which->min) {
                error = std::string(which->name) + " wants a whole number from " +
                        std::to_string(which->min) + " to " + std::to_string(which->max) +
                        ", not " + quoted(text);
                return false;
            }
            if (which == &frames_opt)
                opts.frames = static_cast<int>(v);
            if (which == &seed_opt)
                opts.seed = static_cast<unsigned>(v);
            if (which == &every_opt)
                opts.every = static_cast<int>(v);
            continue;
        }
        if (have_out) {
            error = "more than one output file (" + quoted(opts.out) + ", " + quoted(arg) + ")";
            return false;
        }
        opts.out = arg;
        have_out = true;
    }
    if (!have_out) {
        error = "no output file given";
        return false;
    }
    return true;
}

int gif_delay(int every)
{
    // The program shows a frame every 5 ms (its pause; drawing adds a few microseconds).
    // One picture stands for `every` frames: 5 * every ms, rounded to whole hundredths.
    const int hundredths = (5 * every + 5) / 10;
    return hundredths < 2 ? 2 : hundredths;
}

}  // namespace capture
