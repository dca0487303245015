// A stage of the window contract (tests/bgi/window_contract_test.cpp): one window system as a
// test drives it, with the server it starts for each case, how the probe is run on it, and what
// the stage cannot do. Stages: tests/bgi/x_stage.h (Xvfb, with or without openbox, the probe
// native or under Wine), tests/bgi/wayland/wayland_stage.cpp (sway, weston, mutter).
#pragma once

#include "tests/bgi/thread_view.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace contract {

// What a case may need of a stage beyond starting the probe and seeing its ready line.
enum class capability {
    capture,    // reads the window's pixels
    caption,    // reads the window's caption and size
    placement,  // reads where the window is and that it cannot be resized
    cover,      // covers the window with another and uncovers it again
    input,      // sends keys and clicks to the window
    close,      // closes the window as its close button would
    hide,       // makes the window one that cannot be seen, and shows it again
    threads,    // sees the probe's threads in /proc: the program's main thread and gfx-window
    no_server,  // runs the probe where no server of its kind can be reached
};

inline const char* name_of(capability c)
{
    switch (c) {
    case capability::capture: return "capture";
    case capability::caption: return "caption";
    case capability::placement: return "placement";
    case capability::cover: return "cover";
    case capability::input: return "input";
    case capability::close: return "close";
    case capability::hide: return "hide";
    case capability::threads: return "threads";
    case capability::no_server: return "no_server";
    }
    return "?";
}

// What a stage reads of the window.
struct window_facts {
    std::string caption;
    int width = 0, height = 0;
    std::string app_id;  // the Wayland app_id where the stage reads one, else ""
};

// One server (with its window manager or host, if any) for one case, torn down with it.
class stage {
public:
    virtual ~stage() = default;

    // The probe's environment on this stage (xtest::child's form).
    virtual std::vector<std::string> env() const = 0;
    // Waits up to limit for the window of the program with this pid; whether it was found.
    virtual bool find_window(pid_t pid, xtest::milliseconds limit) = 0;
    // The window's 640 x 480 content as the stage shows it, 0x00RRGGBB row by row; empty if it
    // cannot be read now.
    virtual std::vector<std::uint32_t> capture() { return {}; }
    // Why the window's pixels or its state are not what a case waited for, for its message.
    virtual std::string state() { return ""; }
    virtual window_facts facts() { return {}; }
    // "" when the window is at the screen's top-left corner and cannot be resized; else what is
    // not so.
    virtual std::string placement_fault() { return ""; }
    virtual void cover() {}
    virtual void uncover() {}
    // Keys (Escape and q among them) and clicks of both buttons, which must change nothing.
    virtual void send_input() {}
    virtual void close() {}
    // Hides the window in the way the stage's kind names (stage_kind::hide_ways), and shows it.
    virtual void hide(const std::string& way) { (void)way; }
    virtual void show(const std::string& way) { (void)way; }
    // Ends the server at once, under the running probe.
    virtual void kill_server() = 0;
    // What the line of a probe that lost its server names ("" if it need not name anything).
    virtual std::string server_name() const { return ""; }
    // The server's own log, for a failure's message.
    virtual std::string log() const { return ""; }
};

// A start of the probe where no server can be reached, and how its one line begins.
struct no_server_row {
    std::string what;
    std::vector<std::string> env;
    std::string failure;
};

// A kind of stage: its name (the case's parameter), the probe it runs, how it starts a stage
// for a case, and what it lacks, each with the reason.
struct stage_kind {
    std::string name;
    xtest::program probe{"", ""};
    std::function<std::unique_ptr<stage>()> start;
    std::map<capability, std::string> lacking;

    std::string eol = "\n";  // how the probe's lines end on standard output
    // How the probe animates before it settles on its last page ("<page>" the page's file): a
    // second of it by default, or a number of frames.
    std::vector<std::string> settle_args = {"settle", "<page>"};
    // Ways the window is hidden (capability hide), each tried in a case of its own.
    std::vector<std::string> hide_ways;
    // How many times the window is hidden and shown again before the last hide and the close.
    int hide_rounds = 1;
    // What shows the window thread at work while it should be asleep (thread_view.h).
    thread_work work = &thread_view::writes;
    // A lost server: the status (0: any non-zero) and whether the one line is exactly one (Wine
    // adds lines of its own).
    int loss_status = 1;
    bool loss_one_line = true;
    std::function<std::vector<no_server_row>()> no_server_rows;
    // Whether what a start without a server left behind has gone (Wine's desktop process).
    std::function<bool()> settled = [] { return true; };

    stage_kind& lacks(capability c, std::string why)
    {
        lacking[c] = std::move(why);
        return *this;
    }
    // The reason the stage cannot do c, or nullptr if it can.
    const std::string* why_not(capability c) const
    {
        const auto it = lacking.find(c);
        return it == lacking.end() ? nullptr : &it->second;
    }
};

// How GoogleTest prints a case's parameter.
inline void PrintTo(const stage_kind& k, std::ostream* os) { *os << k.name; }

// The stages of this build: one file per build defines it (tests/bgi/x11/x11_stages.cpp,
// tests/bgi/wayland/wayland_stage.cpp).
const std::vector<stage_kind>& stages();

// A file a case names and removes, also when it fails.
struct temp_file {
    explicit temp_file(const std::string& stem) : path(xtest::temp_path(stem)) {}
    ~temp_file() { std::remove(path.c_str()); }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    std::string path;
};

// The probe started on a stage of its own with these arguments; "<page>" among them is replaced
// by the path of a file the probe writes its visual page to.
struct running_probe {
    running_probe(const stage_kind& kind, std::vector<std::string> args)
        : kind(kind), on(kind.start()), page("window-page"),
          app(kind.probe.argv(with_page(std::move(args), page.path)), on->env())
    {}

    // The ready line and the window.
    ::testing::AssertionResult started()
    {
        if (!app.wait_for_output("ready" + kind.eol, xtest::start_limit))
            return ::testing::AssertionFailure() << "no ready line; stdout: " << app.out()
                                                 << " stderr: " << app.err() << on->log();
        if (!on->find_window(app.pid(), xtest::start_limit))
            return ::testing::AssertionFailure() << "no window; stderr: " << app.err() << on->log();
        return ::testing::AssertionSuccess();
    }

    // Why the window is not what was waited for.
    std::string why()
    {
        return on->state() + "; the probe is " + (app.running() ? "running" : "gone") +
               ", stderr: " + app.err();
    }

    static std::vector<std::string> with_page(std::vector<std::string> args,
                                              const std::string& path)
    {
        for (auto& a : args)
            if (a == "<page>")
                a = path;
        return args;
    }

    const stage_kind& kind;
    std::unique_ptr<stage> on;
    temp_file page;
    xtest::child app;
};

// Captures until the window shows want (a present may still be on its way, the window may still
// be moved); the last capture.
inline std::vector<std::uint32_t> await_pixels(stage& on, const std::vector<std::uint32_t>& want)
{
    const auto deadline = std::chrono::steady_clock::now() + xtest::start_limit;
    for (;;) {
        std::vector<std::uint32_t> got = on.capture();
        if (got == want || std::chrono::steady_clock::now() >= deadline)
            return got;
        std::this_thread::sleep_for(xtest::milliseconds(20));
    }
}

}  // namespace contract
