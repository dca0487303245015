// What is X's own beside the window contract (tests/bgi/window_contract_test.cpp): the window on
// servers of every true-colour depth, with and without MIT-SHM. Built with the X stages for the
// Linux window (tests/bgi/x11) and for the Win32 window under Wine (tests/wine/host).
#include "tests/bgi/window_contract.h"
#include "tests/bgi/x_stage.h"
#include "tools/xtest/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xtest::start_limit;

// On X, depth 24 is drawn straight into our own image, shared with the server (MIT-SHM) or,
// where the server has no MIT-SHM, sent in XPutImage requests; depths 15, 16 and 30 are
// converted into our image. Under Wine, Wine's X driver shows the Win32 window's DIB at 15, 16
// and 24.
TEST(WINDOW_X_TESTS, shows_the_visual_page_at_every_true_colour_depth)
{
    const contract::stage_kind& kind = contract::stages().front();
    const bool wine = kind.probe.windows();
    struct server_case {
        int depth;
        bool shared_memory;
    };
    for (const server_case c :
         {server_case{15, true}, server_case{16, true}, server_case{24, true},
          server_case{30, true}, server_case{24, false}, server_case{30, false}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) +
                     (c.shared_memory ? "" : ", no shared memory"));
        // Windows has no 30-bit desktop, and Wine 8 does not show a window's DIB right on a 30-bit
        // X screen. Without MIT-SHM only our own X image changes.
        if (wine && (c.depth == 30 || !c.shared_memory))
            continue;
        contract::x_stage_options o;
        o.depth = c.depth;
        o.wine = wine;
        if (!c.shared_memory)
            o.server_args = {"-extension", "MIT-SHM"};
        contract::x_stage on(o);
        const contract::temp_file page("window-page");
        xtest::child app(kind.probe.argv({"show", page.path}), on.env());
        ASSERT_TRUE(app.wait_for_output("ready" + kind.eol, start_limit)) << app.err();
        ASSERT_TRUE(on.find_window(app.pid(), start_limit)) << app.err();
        // Black and white only, which every depth shows exactly.
        const auto want = contract::expected_pixels(xtest::read_file(page.path));
        ASSERT_EQ(want.size(), 640u * 480u);
        EXPECT_EQ(contract::differing(contract::await_pixels(on, want), want), 0u)
            << on.state() << "; stderr: " << app.err();
        EXPECT_EQ(app.err(), "");
    }
}

}  // namespace
