// The window contract's stages for GNUstep's build: its probe (AppKit, served from the main
// thread) on a bare Xvfb and on one with openbox, each case with a folder of its own for
// GNUstep's defaults and message ports (HOME, GNUSTEP_USER_ROOT, TEMP), and the notification
// server GNUstep starts there (gdnc, a daemon of its own) ended with the case.
#include "tests/bgi/cocoa/gnustep_home.h"
#include "tests/bgi/x_stage.h"

#include <memory>
#include <string>
#include <vector>

namespace contract {

namespace {

// An X stage whose case ends the processes GNUstep started in its folder.
class gnustep_stage final : public x_stage {
public:
    gnustep_stage(x_stage_options options, std::shared_ptr<std::string> folder)
        : x_stage(std::move(options)), folder_(std::move(folder))
    {
        env();  // names the folder
    }
    ~gnustep_stage() override
    {
        if (!folder_->empty())
            gnustep::end_started_in(*folder_);
    }
    gnustep_stage(const gnustep_stage&) = delete;
    gnustep_stage& operator=(const gnustep_stage&) = delete;

private:
    std::shared_ptr<std::string> folder_;
};

stage_kind gnustep_kind(const char* name, bool window_manager, const xtest::program& probe)
{
    x_stage_options options;
    options.window_manager = window_manager;
    options.window_pid = false;  // GNUstep sets no _NET_WM_PID
    stage_kind k = x_stage_kind(name, probe, options);
    k.start = [options] {
        auto folder = std::make_shared<std::string>();
        x_stage_options mine = options;
        mine.extra_env = [folder](const std::string& f) {
            *folder = f;
            return gnustep::env_in(f);
        };
        return std::unique_ptr<stage>(new gnustep_stage(mine, folder));
    };
    k.no_server_rows = nullptr;
    k.lacks(capability::no_server,
            "GNUstep's starts without a server run in window_gnustep_test, each with a folder "
            "of its own for GNUstep's files");
    k.lacks(capability::threads,
            "the process's main thread serves the window, with no gfx-window thread to look at");
    k.lacks(capability::hide, "needs the threads to see what a hidden window costs");
    return k;
}

}  // namespace

const std::vector<stage_kind>& stages()
{
    static const xtest::program probe(WINDOW_PROBE, "");
    static const std::vector<stage_kind> kinds = {gnustep_kind("gnustep", false, probe),
                                                  gnustep_kind("gnustep_openbox", true, probe)};
    return kinds;
}

}  // namespace contract
