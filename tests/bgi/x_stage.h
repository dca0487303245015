// The window contract's X stages: a private Xvfb for each case, with or without openbox, the
// window read back through Xlib as any X client would see it. The probe is a Linux program, or
// a Windows one that Wine runs and turns into an X window, or any other that opens an X window.
#pragma once

#include "tests/bgi/window_stage.h"

#include <functional>
#include <string>
#include <vector>

namespace contract {

struct x_stage_options {
    bool window_manager = false;  // openbox on the server
    int depth = 24;
    std::vector<std::string> server_args;  // added to Xvfb's command line
    // Extra environment for the probe, given the case's own folder (made for it and removed
    // with it; "" when this is not set).
    std::function<std::vector<std::string>(const std::string& folder)> extra_env;
    bool wine = false;  // the probe is a Windows program under Wine (x_stage_kind sets it)
    // Whether the window names the probe's process in _NET_WM_PID; without it the window is
    // found by its caption alone (each case has a server of its own).
    bool window_pid = true;
};

class x_stage : public stage {
public:
    explicit x_stage(x_stage_options options);
    ~x_stage() override;
    x_stage(const x_stage&) = delete;
    x_stage& operator=(const x_stage&) = delete;

    std::vector<std::string> env() const override;
    bool find_window(pid_t pid, xtest::milliseconds limit) override;
    std::vector<std::uint32_t> capture() override;
    std::string state() override;
    window_facts facts() override;
    std::string placement_fault() override;
    void cover() override;
    void uncover() override;
    void send_input() override;
    void close() override;
    void hide(const std::string& way) override;
    void show(const std::string& way) override;
    void kill_server() override;

    xtest::xserver& server() { return x_; }

private:
    x_stage_options options_;
    xtest::xserver x_;
    std::string folder_;
    pid_t pid_ = 0;
    xtest::window_id window_ = 0;
    xtest::window_id cover_ = 0;
};

// A kind of X stage for probe, named name, each case on a server made with options, and what
// such a stage lacks (no window manager: no_server runs there; Wine's window cannot be hidden
// from the test, nor its threads read). A stage of a new X client is this with a lack or two
// more: x_stage_kind("gnustep", program, options).lacks(capability::threads, "...").
stage_kind x_stage_kind(std::string name, const xtest::program& probe,
                        x_stage_options options = {});

}  // namespace contract
