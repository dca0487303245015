// The real snowfall program in Wayland surroundings that go wrong: a compositor that lacks what
// libdecor's plugin needs or ends the connection with a protocol error of its own wording (our
// fake compositor, tools/wltest/fake_compositor.cpp), libdecor's plugin folder holding files
// that do not load, too little address space for libdecor's title bars, WAYLAND_SOCKET naming
// a standard descriptor. Each ends with a working window or with
// one line on stderr and status 1, never a crash or a lost standard stream.
#include "tools/wltest/compositor.h"
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using wltest::compositor;
using wltest::kind;
using xtest::end_limit;
using xtest::milliseconds;
using xtest::start_limit;

const std::string snowfall = SNOWFALL_BIN;
const std::string ok_line = " graph == OK\n";
const std::string error_line = "graph error, exit\n";

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// snowfall in env with an X server of its own beside it: its window is on X, and a close there
// ends it with status 0 and the one line.
void opens_on_x_and_closes(const std::vector<std::string>& env)
{
    xtest::xserver x;
    xtest::child app({snowfall}, joined(env, {"DISPLAY=" + x.display_name()}));
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << app.err();
    const xtest::window_id w = x.find_window(xtest::caption, start_limit, app.pid());
    ASSERT_NE(w, 0u) << "the window is not on X";
    x.send_delete_window(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

// One line, ended by its newline, of printable ASCII only.
bool one_printable_line(const std::string& s)
{
    if (s.empty() || s.back() != '\n')
        return false;
    return std::all_of(s.begin(), s.end() - 1, [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A run that failed as it should: status 1, out on stdout and one line of ours on stderr.
void failed_with_one_line(const xtest::run_result& res, const std::string& out)
{
    EXPECT_TRUE(res.exited) << "signal " << res.signal << ": " << res.err;
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, out);
    EXPECT_TRUE(one_printable_line(res.err)) << res.err;
    EXPECT_EQ(res.err.compare(0, 5, "gfx: "), 0) << res.err;
}

// A program that is up, ended by us: still running then, with nothing on stderr.
void ends_when_told(xtest::child& app)
{
    EXPECT_TRUE(app.running()) << app.err();
    ::kill(app.pid(), SIGTERM);
    const auto res = app.finish(end_limit);
    EXPECT_EQ(res.signal, SIGTERM) << res.err;
    EXPECT_EQ(res.out, ok_line);
    EXPECT_EQ(res.err, "");
}

// A folder of the test's own, removed with what it holds.
struct temp_dir {
    temp_dir()
    {
        char name[] = "/tmp/snowfall-wl-XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~temp_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string path;
};

// Our fake compositor on wayland-0 in a runtime folder of its own.
struct fake_compositor {
    explicit fake_compositor(const std::vector<std::string>& args)
        : server(joined({FAKE_COMPOSITOR}, args), {"XDG_RUNTIME_DIR=" + dir.path})
    {
        up = server.wait_for_output("ready\n", start_limit);
    }
    // For a client: this compositor and no other, and no X.
    std::vector<std::string> env() const
    {
        return {"XDG_RUNTIME_DIR=" + dir.path, "WAYLAND_DISPLAY=wayland-0", "WAYLAND_SOCKET",
                "DISPLAY"};
    }
    temp_dir dir;
    xtest::child server;
    bool up = false;
};

// A compositor offering wl_compositor, wl_shm and xdg_wm_base but neither xdg-decoration nor
// wl_subcompositor, which libdecor's plugin needs: nothing can draw a title bar, so the window
// goes to X when it is reachable and shows undecorated on the compositor when not. Offered
// wl_subcompositor, libdecor draws one and the window stays on the compositor.
TEST(snowfall_wayland_hostile, a_compositor_libdecor_cannot_serve_is_one_that_draws_no_title_bars)
{
    struct row {
        const char* what;
        std::vector<std::string> args;  // the fake compositor's
        bool with_x;
        bool on_x;  // where the window must be
    };
    const row rows[] = {
        {"no wl_subcompositor, X reachable", {}, true, true},
        {"no wl_subcompositor, no X", {}, false, false},
        {"wl_subcompositor offered, X reachable", {"--offer", "wl_subcompositor"}, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_compositor c(r.args);
        ASSERT_TRUE(c.up) << c.server.err();
        std::unique_ptr<xtest::xserver> x;
        // libdecor's plugin keeps fontconfig's caches to the end, which LeakSanitizer reports.
        auto env = joined(c.env(), {"ASAN_OPTIONS=detect_leaks=0"});
        if (r.with_x) {
            x = std::make_unique<xtest::xserver>();
            env.push_back("DISPLAY=" + x->display_name());
        }
        xtest::child app({snowfall}, env);
        ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << app.err();
        if (r.on_x) {
            const xtest::window_id w = x->find_window(xtest::caption, start_limit, app.pid());
            ASSERT_NE(w, 0u) << "the window is not on X";
            x->send_delete_window(w);
            EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
            continue;
        }
        EXPECT_TRUE(c.server.wait_for_output("shown\n", start_limit)) << "no buffer shown";
        if (x) {
            EXPECT_EQ(x->find_window(xtest::caption, milliseconds(300), app.pid()), 0u);
        }
        c.server.finish(milliseconds(0));  // the compositor gone: one line of ours
        const auto res = app.finish(end_limit);
        failed_with_one_line(res, ok_line);
    }
}

// A protocol error's text with line breaks and escape sequences, during the start and once the
// window is up: one line on stderr, each control character shown as '?'.
TEST(snowfall_wayland_hostile, a_protocol_error_is_said_in_one_printable_line)
{
    struct row {
        const char* text;
        const char* shown;  // what of it the line must hold
    };
    const row rows[] = {
        {"first line\nsecond line\n", "first line second line"},
        {"\x1b[2J\x1b[31mred\x1b[0m", "?[2J?[31mred?[0m"},
        {"tab\there\rthen a bell\a", "tab here then a bell?"},
    };
    for (const row& r : rows) {
        for (const int after : {0, 3}) {
            SCOPED_TRACE(std::string(r.shown) + (after ? ", once the window is up" : ", at start"));
            fake_compositor c({"--error", r.text, "--after", std::to_string(after)});
            ASSERT_TRUE(c.up) << c.server.err();
            // No libdecor plugin: the window undecorated, whatever the compositor offers.
            xtest::child app({snowfall}, joined(c.env(), {"LIBDECOR_PLUGIN_DIR=" + c.dir.path}));
            const auto res = app.finish(start_limit);
            failed_with_one_line(res, after ? ok_line : error_line);
            EXPECT_NE(res.err.find("protocol error"), std::string::npos) << res.err;
            EXPECT_NE(res.err.find(r.shown), std::string::npos) << res.err;
        }
    }
}

// Outputs of every scale, a surface moved between them, and fractional scaling (which only
// KWin offers here): the buffers the window commits, in order, as the fake compositor
// saw them. Scales no output has (0, negative, huge) are taken as the nearest sound one.
TEST(snowfall_wayland_hostile, buffers_follow_the_scale_of_the_output)
{
    struct row {
        const char* what;
        std::vector<std::string> args;  // the fake compositor's
        std::string buffers;            // the buffer lines it prints, in order
    };
    const std::string at_1 = "buffer 640x480 scale 1 viewport none\n";
    const std::string at_2 = "buffer 1280x960 scale 2 viewport none\n";
    const row rows[] = {
        {"no output", {}, at_1},
        {"one at scale 2", {"--outputs", "2"}, at_2},
        {"one at scale 3", {"--outputs", "3"}, "buffer 1920x1440 scale 3 viewport none\n"},
        {"one at scale 0", {"--outputs", "0"}, at_1},
        {"one at scale -2", {"--outputs", "-2"}, at_1},
        {"one at scale 1000", {"--outputs", "1000"}, "buffer 2560x1920 scale 4 viewport none\n"},
        // Before it is on one, the largest of all; then the one it is on, and where it moves.
        {"moved between scales 1 and 2",
         {"--outputs", "1,2", "--move", "20"},
         at_2 + at_1 + at_2 + at_1},
        // At a fractional scale s each page pixel takes the largest whole number of device
        // pixels not above s, N, and the viewport shows the buffer at buffer / s units, so the
        // compositor maps each buffer pixel to one device pixel: 640N x 480N where s divides
        // that into whole units, else widened by black columns or rows to the next size it
        // does, or where that is more than an eighth of the page, rounded to the nearest unit.
        {"fractional 1", {"--fractional", "120"}, "buffer 640x480 scale 1 viewport 640x480\n"},
        {"fractional 1.25", {"--fractional", "150"}, "buffer 640x480 scale 1 viewport 512x384\n"},
        {"fractional 1.5", {"--fractional", "180"}, "buffer 642x480 scale 1 viewport 428x320\n"},
        {"fractional 1.75", {"--fractional", "210"}, "buffer 644x483 scale 1 viewport 368x276\n"},
        {"fractional 2.5", {"--fractional", "300"}, "buffer 1280x960 scale 1 viewport 512x384\n"},
        {"fractional 3", {"--fractional", "360"}, "buffer 1920x1440 scale 1 viewport 640x480\n"},
        {"fractional 121 / 120",
         {"--fractional", "121"},
         "buffer 640x484 scale 1 viewport 635x480\n"},
        {"fractional 0.5", {"--fractional", "60"}, "buffer 640x480 scale 1 viewport 1280x960\n"},
        {"fractional near 2^32 / 120",
         {"--fractional", "4294967295"},
         "buffer 2560x1920 scale 1 viewport 1x1\n"},
        // The preferred scale, not the output's, once the compositor says it.
        {"fractional 1.25 on an output at scale 2",
         {"--outputs", "2", "--fractional", "150"},
         "buffer 640x480 scale 1 viewport 512x384\n"},
        // A preferred scale that changes: the viewport follows, also when N does not.
        {"fractional 1.5, then 1.25",
         {"--fractional", "180", "--rescale", "10,150"},
         "buffer 642x480 scale 1 viewport 428x320\nrescaled\n"
         "buffer 640x480 scale 1 viewport 512x384\n"},
        {"fractional 1.25, then 2.5",
         {"--fractional", "150", "--rescale", "10,300"},
         "buffer 640x480 scale 1 viewport 512x384\nrescaled\n"
         "buffer 1280x960 scale 1 viewport 512x384\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_compositor c(r.args);
        ASSERT_TRUE(c.up) << c.server.err();
        // No libdecor plugin: the window undecorated, whatever the compositor offers.
        xtest::child app({snowfall}, joined(c.env(), {"LIBDECOR_PLUGIN_DIR=" + c.dir.path}));
        ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << app.err();
        const std::string want = "ready\nshown\n" + r.buffers;
        EXPECT_TRUE(c.server.wait_for_output(want, start_limit)) << c.server.out();
        ends_when_told(app);
    }
}

// An output whose scale goes from 1 to 4 under an address-space limit that has room for the
// buffers at scale 1 but not for those at 4: the window stays at scale 1 (the compositor
// enlarges it, softer) and the program draws on. Without the limit it takes scale 4; a start
// that cannot make even its first buffers fails with one line.
TEST(snowfall_wayland_hostile, buffers_too_large_for_an_address_space_limit_keep_the_scale_there_is)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space: no ulimit -v can apply";
#endif
    struct row {
        const char* what;
        std::string limit;              // ulimit -v's argument, in KiB
        std::vector<std::string> args;  // the fake compositor's
        std::string buffers;            // its lines once the client drew on; "" for a failed start
    };
    const std::vector<std::string> rescaled = {"--outputs", "1", "--rescale", "30,4"};
    const std::string at_1 = "buffer 640x480 scale 1 viewport none\n";
    const std::string kept = at_1 + "rescaled\nrescaled 30 buffers ago\n";
    const row rows[] = {
        {"no limit", "unlimited", rescaled,
         at_1 + "rescaled\nbuffer 2560x1920 scale 4 viewport none\nrescaled 30 buffers ago\n"},
        {"48 MiB", "49152", rescaled, kept},
        {"64 MiB", "65536", rescaled, kept},
        {"48 MiB, at scale 4 from the start", "49152", {"--outputs", "4"}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fake_compositor c(r.args);
        ASSERT_TRUE(c.up) << c.server.err();
        xtest::child app({"sh", "-c", "ulimit -v " + r.limit + " && exec \"$0\"", snowfall},
                         joined(c.env(), {"LIBDECOR_PLUGIN_DIR=" + c.dir.path}));
        if (r.buffers.empty()) {
            const auto res = app.finish(end_limit);
            failed_with_one_line(res, error_line);
            continue;
        }
        const std::string want = "ready\nshown\n" + r.buffers;
        EXPECT_TRUE(c.server.wait_for_output(want, start_limit)) << c.server.out();
        ends_when_told(app);
    }
}

// WAYLAND_SOCKET naming a standard descriptor, one that is not open, or no number: libwayland
// would take it as its connection and close it, losing the program's output. Not a compositor:
// the window goes to X, or the one line says why.
TEST(snowfall_wayland_hostile, wayland_socket_naming_no_socket_of_ours_is_declined)
{
    for (const char* fd : {"0", "1", "2", "57", "wayland"}) {
        for (const bool with_x : {true, false}) {
            SCOPED_TRACE(std::string("WAYLAND_SOCKET=") + fd + (with_x ? ", X reachable" : ""));
            const std::vector<std::string> env = {"WAYLAND_SOCKET=" + std::string(fd),
                                                  "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
            if (with_x) {
                opens_on_x_and_closes(env);
            } else {
                xtest::child app({snowfall}, joined(env, {"DISPLAY"}));
                const auto r = app.finish(end_limit);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, error_line);
                EXPECT_TRUE(one_printable_line(r.err)) << r.err;
                EXPECT_NE(r.err.find("gfx: "), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("WAYLAND_SOCKET"), std::string::npos) << r.err;
            }
        }
    }
}

// libdecor's plugin folder holding a file that does not load as a plugin, alone or beside the
// real plugin: libdecor would say so on stderr and might draw nothing. Not a compositor that
// can decorate: the window goes to X when it is reachable, and shows undecorated when not,
// without a line of libdecor's. A FIFO there, which an open() would wait on for a writer
// forever, is one that does not load too.
TEST(snowfall_wayland_hostile, a_plugin_that_does_not_load_is_no_title_bar)
{
    struct row {
        const char* what;
        // Copied into the folder; "" for a broken one, "|" for a FIFO named x.so.
        std::vector<std::string> files;
        bool real_plugin;  // libdecor's own plugin beside them
    };
    const std::vector<row> rows = {
        {"a file that is no library", {""}, false},
        {"a plugin whose own library is missing", {PLUGIN_MISSING_LIBRARY}, false},
        {"a library that is no plugin", {NOT_A_PLUGIN}, false},
        {"a broken file beside the real plugin", {""}, true},
        {"a FIFO", {"|"}, false},
        {"a FIFO beside the real plugin", {"|"}, true},
    };
    compositor c(kind::weston);
    for (const row& r : rows) {
        for (const bool with_x : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (with_x ? ", X reachable" : ", no X"));
            temp_dir plugins;
            for (const std::string& file : r.files) {
                if (file.empty())
                    std::ofstream(plugins.path + "/libdecor-broken.so") << "not a library\n";
                else if (file == "|")
                    ASSERT_EQ(::mkfifo((plugins.path + "/x.so").c_str(), 0600), 0);
                else
                    std::filesystem::copy_file(
                        file, plugins.path + "/" + std::filesystem::path(file).filename().string());
            }
            if (r.real_plugin)
                std::filesystem::create_symlink(std::string(LIBDECOR_PLUGINS) +
                                                    "/libdecor-cairo.so",
                                                plugins.path + "/libdecor-cairo.so");
            // libdecor's plugin keeps fontconfig's caches to the end, which LeakSanitizer reports.
            const auto env = joined(
                c.env(), {"LIBDECOR_PLUGIN_DIR=" + plugins.path, "ASAN_OPTIONS=detect_leaks=0"});
            if (with_x) {
                opens_on_x_and_closes(env);
            } else {
                xtest::child app({snowfall}, env);
                ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << app.err();
                // Ended by us once it is up: nothing on stderr before that.
                ends_when_told(app);
            }
        }
    }
}

// An address-space limit under weston, where libdecor would draw the title bar: every start
// either has its window or fails with one line, never a crash inside libdecor's libraries; with
// X reachable too, the window may go there instead.
TEST(snowfall_wayland_hostile, an_address_space_limit_under_libdecor_gives_a_window_or_one_line)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves terabytes of address space: no ulimit -v can apply";
#endif
    compositor c(kind::weston);
    int worked = 0, failed = 0;
    for (const bool with_x : {false, true}) {
        for (const int kib : {30000, 50000, 70000, 100000, 140000, 180000, 250000, 400000}) {
            SCOPED_TRACE("ulimit -v " + std::to_string(kib) + (with_x ? ", X reachable" : ""));
            std::unique_ptr<xtest::xserver> x;
            auto env = c.env();
            if (with_x) {
                x = std::make_unique<xtest::xserver>();
                env.push_back("DISPLAY=" + x->display_name());
            }
            xtest::child app(
                {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\"", snowfall},
                env);
            if (app.wait_for_output(ok_line, start_limit)) {
                ++worked;
                // Up on whichever display it took, and still running when ended by us.
                ends_when_told(app);
                continue;
            }
            ++failed;
            const auto res = app.finish(end_limit);
            failed_with_one_line(res, error_line);
        }
    }
    // The range crosses from failing to working, or it proves little.
    EXPECT_GT(worked, 0);
    EXPECT_GT(failed, 0);
}

// Line breaks and escape sequences in WAYLAND_DISPLAY are shown as '?' in the one line that
// names it: a socket that is not there (in XDG_RUNTIME_DIR, at an absolute path, with no
// XDG_RUNTIME_DIR), and one that is there, named so, whose compositor ends the connection.
TEST(snowfall_wayland_hostile, control_characters_in_wayland_display_stay_out_of_the_line)
{
    fake_compositor c({"--error", "no", "--after", "0"});
    ASSERT_TRUE(c.up) << c.server.err();
    const std::string odd = "wayland-\n\x1b[31m";
    std::filesystem::create_symlink(c.dir.path + "/wayland-0", c.dir.path + "/" + odd);
    const temp_dir empty;
    struct row {
        std::vector<std::string> env;
        std::string says;
    };
    const row rows[] = {
        {{"WAYLAND_DISPLAY=" + odd, "XDG_RUNTIME_DIR=" + empty.path},
         "no Wayland compositor at wayland-??[31m: "},
        {{"WAYLAND_DISPLAY=/nowhere/\x1b[2J\r", "XDG_RUNTIME_DIR=" + empty.path},
         "no Wayland compositor at /nowhere/?[2J?: "},
        {{"WAYLAND_DISPLAY=" + odd, "XDG_RUNTIME_DIR"},
         "no Wayland compositor at wayland-??[31m: XDG_RUNTIME_DIR is not set"},
        {{"WAYLAND_DISPLAY=" + odd, "XDG_RUNTIME_DIR=" + c.dir.path},
         "the Wayland compositor at wayland-??[31m ended the connection: protocol error"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.says);
        xtest::child app({snowfall}, joined(r.env, {"WAYLAND_SOCKET", "DISPLAY",
                                                    "LIBDECOR_PLUGIN_DIR=" + c.dir.path}));
        const auto res = app.finish(end_limit);
        EXPECT_TRUE(res.exited) << "signal " << res.signal;
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, error_line);
        EXPECT_TRUE(one_printable_line(res.err)) << res.err;
        EXPECT_EQ(res.err.compare(0, 5, "gfx: "), 0) << res.err;
        EXPECT_NE(res.err.find(r.says), std::string::npos) << res.err;
    }
}

}  // namespace
