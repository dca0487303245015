// The window contract's stages on X: the probe on a bare Xvfb and on one with openbox. Built for
// the Linux probe here and for the Windows build's under Wine (tests/wine/host), which
// WINE_RUN names.
#include "tests/bgi/x_stage.h"

namespace contract {

const std::vector<stage_kind>& stages()
{
    static const xtest::program probe(WINDOW_PROBE, WINE_RUN);
    static const std::vector<stage_kind> kinds = [] {
        xtest::one_desktop_per_server(probe);
        x_stage_options openbox;
        openbox.window_manager = true;
        return std::vector<stage_kind>{x_stage_kind("xvfb", probe),
                                       x_stage_kind("openbox", probe, openbox)};
    }();
    return kinds;
}

}  // namespace contract
