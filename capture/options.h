// The command line of snowfall-capture. Pure parsing: no files are touched here.
#pragma once

#include <string>

namespace capture {

constexpr int default_frames = 490;  // one full fall of a flake that enters at the top
constexpr unsigned default_seed = 1;
constexpr int default_every = 4;  // see gif_delay(): 4 frames of 5 ms are 2 hundredths
constexpr int max_frames = 1000000;
constexpr int max_every = 1000;

struct options {
    int frames = default_frames;
    unsigned seed = default_seed;
    int every = default_every;
    std::string out;
    bool help = false;
    bool version = false;
};

// Fills opts from argv[1..argc). On failure returns false and sets error to one line
// (no line end) naming the offending argument.
bool parse_options(int argc, const char* const* argv, options& opts, std::string& error);

// GIF delay in hundredths of a second for one picture standing for `every` frames of 5 ms.
// Viewers play delays below 2 hundredths far slower than asked, so the delay never goes
// below 2.
int gif_delay(int every);

extern const char usage[];

}  // namespace capture
