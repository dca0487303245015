// Linked into app/main.cpp with the recording seam: the display fails to open. Any sign
// of a flake being made goes to stderr, where the test looks for it.
#include <cstdio>

#include "tests/support/gfx_record.h"

namespace {

const bool configured = [] {
    gfx_record::set_result(-3);
    gfx_record::set_hook([](const gfx_record::call& c) {
        if (c.what == gfx_record::op::getmaxx || c.what == gfx_record::op::getmaxy)
            std::fputs("flake made\n", stderr);
    });
    return true;
}();

}  // namespace
