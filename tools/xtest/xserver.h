// Real X for the window tests and tools: a private Xvfb for each (optionally with openbox),
// child programs run against it with their output captured, and Xlib readers for their windows.
// Links X11 only. Functions that cannot do their job throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Xlib's own names, declared here so users need not include Xlib.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier)
typedef unsigned long XID;

// For the harness's own pixel loops: it is single-threaded, so ThreadSanitizer has nothing to
// find there and would only make each capture many times slower.
#if defined(__SANITIZE_THREAD__)
#define XTEST_PIXEL_LOOP __attribute__((no_sanitize("thread")))
#else
#define XTEST_PIXEL_LOOP
#endif

namespace xtest {

using std::chrono::milliseconds;
using window_id = XID;

// How a child program ended, with everything it wrote.
struct run_result {
    bool finished = false;  // ended before the timeout (otherwise it was killed)
    bool exited = false;    // ended through exit; status is valid
    int status = -1;
    int signal = 0;  // the signal that ended it, 0 if none
    std::string out, err;
};

// A program started with its standard output and error captured through pipes.
class child {
public:
    // env entries: "NAME=value" sets NAME, a bare "NAME" removes it; the rest is inherited.
    child(const std::vector<std::string>& argv, const std::vector<std::string>& env);
    // The same, with stdout_fd as the child's standard output instead of a pipe (out() stays
    // empty): a pipe nobody reads, /dev/full, a file.
    child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdout_fd);
    ~child();  // kills and reaps a child that is still running
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    pid_t pid() const { return pid_; }
    // Reads output until stdout contains text; false if the child ended or time ran out first.
    bool wait_for_output(const std::string& text, milliseconds timeout);
    // Waits for the child to end; if it has not ended by the timeout, kills it (finished false).
    run_result finish(milliseconds timeout);
    // True while the child has not ended (reaps it if it has).
    bool running();
    const std::string& out() const { return res_.out; }
    const std::string& err() const { return res_.err; }

private:
    bool read_some(milliseconds timeout);  // false if nothing was ready by the timeout
    bool reap(bool block);
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    bool reaped_ = false;
    run_result res_;
};

struct window_geometry {
    int x = 0, y = 0;                       // client area's top-left corner on the screen
    int width = 0, height = 0;              // client area
    int frame_x = 0, frame_y = 0;           // outer top-left corner of the window manager's frame
    int frame_width = 0, frame_height = 0;  // (the client window itself when there is no frame)
};

struct size_hints {
    bool has_min = false, has_max = false;
    int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};

// A private X server: Xvfb on a display number of its own choosing (-displayfd), so tests can
// run side by side, screen 1024x768 at depth (24 unless asked), with Xvfb's default visual
// class for that depth unless visual_class (X's StaticGray 0 .. DirectColor 5) is given, and
// with extra_args added to Xvfb's command line ("-extension", "MIT-SHM" turns that off). The
// harness keeps one connection to it for reading.
class xserver {
public:
    explicit xserver(bool window_manager = false, int depth = 24, int visual_class = -1,
                     const std::vector<std::string>& extra_args = {});
    ~xserver();
    xserver(const xserver&) = delete;
    xserver& operator=(const xserver&) = delete;

    const std::string& display_name() const { return name_; }  // e.g. ":3"
    // Environment for a child that should use this server (and no Wayland compositor, and no
    // GDK_SCALE of the session's).
    std::vector<std::string> env() const;
    Display* dpy() const { return dpy_; }

    // The viewable window whose WM_NAME is caption, searched from the root; 0 if none by the
    // timeout.
    // With a pid, only a window whose _NET_WM_PID is that pid (not one a program left behind).
    window_id find_window(const std::string& caption, milliseconds timeout, pid_t pid = 0);
    window_geometry geometry(window_id w);
    size_hints normal_hints(window_id w);
    std::string wm_name(window_id w);
    // The client area's pixels as 0x00RRGGBB, row by row, as the screen shows them (through the
    // window's colour map, at 8 bits a channel whatever the depth); empty if the window cannot
    // be read.
    std::vector<std::uint32_t> capture(window_id w);
    // Why the last capture came back empty ("" after one that worked).
    const std::string& capture_error() const { return capture_error_; }
    // The WM_DELETE_WINDOW client message a window manager sends when the close button is hit.
    void send_delete_window(window_id w);
    // Asks the window manager to close the window (_NET_CLOSE_WINDOW), as its close button does;
    // the manager then sends WM_DELETE_WINDOW itself.
    void request_close(window_id w);
    // A CARDINAL property of the window, such as _NET_WM_ICON; empty if it has none.
    std::vector<unsigned long> cardinals(window_id w, const std::string& property);
    // The actions the window manager allows on the window (_NET_WM_ALLOWED_ACTIONS), as atom names.
    std::vector<std::string> allowed_actions(window_id w);
    // Synthetic key presses (keysym) and button clicks, delivered to the window itself.
    void send_key(window_id w, unsigned long keysym);
    void send_click(window_id w, int x, int y, unsigned button);
    // A plain window of one colour, drawn over the given screen area and mapped, bypassing any
    // window manager; destroy it with destroy_window to uncover what lies below.
    window_id cover(int x, int y, int width, int height, std::uint32_t rgb);
    void destroy_window(window_id w);
    // Another client's unmap and map of a window, and the ICCCM request to iconify it, which a
    // window manager carries out (a map request brings it back).
    void unmap(window_id w);
    void map(window_id w);
    void iconify(window_id w);
    // Ends the server at once (SIGKILL), closing the harness's own connection first.
    void kill();
    bool alive() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }  // the server's process, for SIGSTOP and SIGCONT

private:
    void start_window_manager();
    pid_t pid_ = -1;
    pid_t wm_pid_ = -1;
    std::string name_;
    std::string capture_error_;
    Display* dpy_ = nullptr;
};

// A function each new xserver calls before it starts its server; none unless set. It may throw.
void before_each_server(void (*call)());

// Reads a file whole (e.g. a page a probe program dumped).
std::vector<std::uint8_t> read_file(const std::string& path);
// A fresh path in the temporary directory, unique to this process and call.
std::string temp_path(const std::string& stem);

}  // namespace xtest
