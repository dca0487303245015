// Xvfb, openbox and child programs for the real-window tests and tools, and their Xlib readers.
#include "tools/xtest/xserver.h"

#include "tools/child_env.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace xtest {
namespace {

using steady = std::chrono::steady_clock;

// How long Xvfb and openbox may take to start, and a refused connection is retried: only a
// hang takes longer, however busy the machine.
constexpr milliseconds server_limit{60000};

// Set by before_each_server and called first in every xserver constructor. There is a single slot,
// so a later call replaces the earlier hook.
void (*before_server)() = nullptr;

// strerror is appended only when errno is nonzero. Callers whose failure did not come from a
// system call set errno to 0 first, so a stale errno is not reported.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("xtest: " + what +
                             (errno ? std::string(": ") + std::strerror(errno) : ""));
}

using tools::merged_env;

// The pointers point into v's strings, so v must stay alive and unchanged while they are used. The
// null pointer at the end is the terminator that exec expects.
std::vector<char*> c_strings(std::vector<std::string>& v)
{
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// fork + exec with the child's fds 0..2 (and optionally one more) set up as given; -1 means
// /dev/null. Everything else the harness holds is close-on-exec.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd, int err_fd,
            int extra_fd = -1, int extra_target = -1)
{
    // argv and env are spawn's own copies, taken by value, so these pointers stay valid through
    // fork and exec.
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : null_fd, 1);
        dup2(err_fd >= 0 ? err_fd : null_fd, 2);
        if (extra_fd >= 0) {
            // When the descriptor already has the target number, dup2 would do nothing and leave
            // close-on-exec set, so the flag is cleared instead.
            if (extra_fd == extra_target) {
                fcntl(extra_fd, F_SETFD, 0);
            } else {
                // A descriptor made by dup2 does not carry close-on-exec, so it survives the exec.
                dup2(extra_fd, extra_target);
            }
        }
        // execvpe searches PATH for a bare name such as "Xvfb" or "openbox".
        execvpe(args[0], args.data(), envp.data());
        // Reached only if exec failed. _exit skips the parent's atexit handlers and its copied
        // stdio buffers, and the status 127 shows up as "status 127" in unclean_exit.
        _exit(127);
    }
    return pid;
}

void kill_and_reap(pid_t pid)
{
    // A pid of 0 or below means nothing was started or it was already cleared. kill with 0 or -1
    // would signal a whole process group or every process.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // Reaps the killed process so no zombie is left, retrying when a signal interrupts the wait.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// The default Xlib error handler exits the process; a test should fail instead, so errors
// (a window gone between finding and reading it, say) are counted and the call reports them.
int x_errors = 0;
int last_error_code = 0;
// Returning lets Xlib carry on after the error. Callers detect errors by comparing x_errors before
// and after an XSync.
int count_error(Display*, XErrorEvent* e)
{
    ++x_errors;
    last_error_code = e->error_code;
    return 0;
}

Display* connect(const std::string& name)
{
    // The handler is process-wide and is installed again on every connection.
    XSetErrorHandler(count_error);
    // A client that connects right after another one left is sometimes refused; retry, for as
    // long as a busy machine may take.
    const auto deadline = steady::now() + server_limit;
    for (;;) {
        if (Display* d = XOpenDisplay(name.c_str()))
            return d;
        if (steady::now() >= deadline)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    // A failed XOpenDisplay leaves no meaningful errno, so it is cleared to keep the message free
    // of an unrelated one.
    errno = 0;
    fail("cannot connect to X display " + name);
}

// Climbs parents until the next one is the root and returns the window just below it. Under a
// window manager that is the frame it added; on a bare server it is the window itself.
Window top_level_of(Display* d, Window w)
{
    for (;;) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        // If the query fails, for example because the window is gone, the window reached so far is
        // returned.
        if (!XQueryTree(d, w, &root, &parent, &kids, &n))
            return w;
        if (kids)
            XFree(kids);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
}

long window_pid(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    // Reads one 32-bit item. The pid stays 0 when the property is missing or has another type or
    // format, so 0 never matches a real pid.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32) {
        // Xlib hands format-32 items over as longs.
        pid = *reinterpret_cast<long*>(data);
    }
    if (data)
        XFree(data);
    return pid;
}

// WM_NAME as it is, of any type: STRING, or UTF8_STRING as GNUstep sets it (which XFetchName
// does not return).
bool has_name(Display* d, Window w, const std::string& caption)
{
    XTextProperty prop{};
    if (!XGetWMName(d, w, &prop) || !prop.value)
        return false;
    // Compares the raw bytes, nitems long, with no text conversion, so only an exact match counts.
    const bool same =
        caption == std::string(reinterpret_cast<const char*>(prop.value), prop.nitems);
    XFree(prop.value);
    return same;
}

// A depth-first search that returns the first match. Under a window manager it reaches the client
// window through its frame.
Window find_named(Display* d, Window w, const std::string& caption, pid_t pid)
{
    if (has_name(d, w, caption)) {
        XWindowAttributes a{};
        // A pid of 0 accepts any process. The window must also be viewable, so an unmapped window
        // with the same caption is passed over and the search goes on into its children.
        if ((pid == 0 || window_pid(d, w) == pid) && XGetWindowAttributes(d, w, &a) &&
            a.map_state == IsViewable)
            return w;
    }
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = find_named(d, kids[i], caption, pid);
    if (kids)
        XFree(kids);
    return found;
}

// The image's pixel values as they are, row by row.
XTEST_PIXEL_LOOP void copy_pixels(XImage* img, std::vector<std::uint32_t>& px, int width,
                                  int height)
{
    // The fast path needs 32-bit pixels in little-endian order. Any other depth or byte order goes
    // through XGetPixel, one pixel at a time.
    const bool plain = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = px.data() + static_cast<std::size_t>(y) * width;
        if (plain) {
            // Copies row by row because bytes_per_line can exceed width*4 through padding. px must
            // already hold width*height values.
            std::memcpy(row, img->data + static_cast<std::size_t>(y) * img->bytes_per_line,
                        static_cast<std::size_t>(width) * 4);
        } else {
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<std::uint32_t>(XGetPixel(img, x, y));
        }
    }
}

// 8-bit channel value of pixel in mask's bits, scaled from their width.
std::uint32_t channel(std::uint32_t pixel, unsigned long mask)
{
    int shift = 0;
    // Finds the mask's lowest set bit.
    while (shift < 32 && !(mask >> shift & 1))
        ++shift;
    const std::uint32_t max = shift < 32 ? static_cast<std::uint32_t>(mask >> shift) : 0;
    // Scales the field to 0..255. For example, with mask 0xF800 the shift is 11 and the maximum is
    // 31, so a field of 16 gives 16*255/31 = 131 and a field of 31 gives 255.
    return max ? ((pixel & mask) >> shift) * 255 / max : 0;
}

// Pixel values to the colours they show. TrueColor says the colour in the value itself; every
// other class goes through the colour map (SDL gives a DirectColor window ramps of its own), so
// each distinct value is looked up there, all in one request.
XTEST_PIXEL_LOOP void to_colours(Display* d, const XWindowAttributes& a,
                                 std::vector<std::uint32_t>& px)
{
    const Visual* v = a.visual;
    if (v->c_class == TrueColor) {
        // With 8-bit masks in the usual places, the value already is the colour; only the top byte
        // is dropped.
        if (v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF) {
            for (auto& p : px)
                p &= 0xFFFFFF;
            return;
        }
        for (auto& p : px)
            p = channel(p, v->red_mask) << 16 | channel(p, v->green_mask) << 8 |
                channel(p, v->blue_mask);
        return;
    }
    std::vector<std::uint32_t> values;
    std::uint32_t last = 0;
    // Skips runs of the same value before the linear search, so large plain areas cost little.
    for (std::size_t i = 0; i < px.size(); ++i) {
        if (i > 0 && px[i] == last)
            continue;
        last = px[i];
        if (std::find(values.begin(), values.end(), last) == values.end())
            values.push_back(last);
    }
    std::vector<XColor> cells(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        cells[i].pixel = values[i];
    // A single request returns a colour for every distinct value.
    XQueryColors(d, a.colormap, cells.data(), static_cast<int>(cells.size()));
    const auto colour = [&](std::uint32_t value) {
        const XColor& c = cells[static_cast<std::size_t>(
            std::find(values.begin(), values.end(), value) - values.begin())];
        // X colour channels are 16-bit; the high byte is the 8-bit value.
        const auto byte = [](unsigned short v) { return static_cast<std::uint32_t>(v >> 8); };
        return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
    };
    std::uint32_t last_value = px.empty() ? 0 : px[0];
    std::uint32_t last_colour = px.empty() ? 0 : colour(last_value);
    // Looks up a colour only when the value changes from the previous pixel.
    for (auto& p : px) {
        if (p != last_value) {
            last_value = p;
            last_colour = colour(p);
        }
        p = last_colour;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

child::child(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    int out[2], err[2];
    // Both pipes are close-on-exec, so the child holds them only as its fds 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        fail("pipe");
    pid_ = spawn(argv, merged_env(env), out[1], err[1]);
    // The parent closes the write ends so that reads see end-of-file once the child, and anything
    // that inherited the ends, has closed them.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

child::child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             int stdout_fd)
{
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
        fail("pipe");
    // Standard output goes straight to the caller's descriptor; only standard error is collected
    // here.
    pid_ = spawn(argv, merged_env(env), stdout_fd, err[1]);
    close(err[1]);
    err_fd_ = err[0];
}

child::~child()
{
    // A child not yet reaped, for example after a test threw, is killed rather than left running.
    if (!reaped_)
        kill_and_reap(pid_);
    if (out_fd_ >= 0)
        close(out_fd_);
    if (err_fd_ >= 0)
        close(err_fd_);
}

bool child::read_some(milliseconds timeout)
{
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // Returns false on timeout or poll failure. Otherwise it returns true, even if nothing was
    // read.
    if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0)
        return false;
    int* fd[2] = {&out_fd_, &err_fd_};
    std::string* text[2] = {&res_.out, &res_.err};
    for (int i = 0; i < 2; ++i) {
        // A closed stream has fd -1 and is skipped.
        if (*fd[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[4096];
        const ssize_t n = read(*fd[i], buf, sizeof buf);
        if (n > 0) {
            text[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(*fd[i]);
            *fd[i] = -1;
        }
    }
    return true;
}

bool child::reap(bool block)
{
    if (reaped_)
        return true;
    int st = 0;
    pid_t r;
    do {
        // With WNOHANG, a child still running makes waitpid return 0, so reap returns false.
        r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_)
        return false;
    reaped_ = true;
    res_.exited = WIFEXITED(st);
    // status is -1 unless the child exited, and signal is 0 unless a signal ended it.
    res_.status = res_.exited ? WEXITSTATUS(st) : -1;
    res_.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return true;
}

bool child::running() { return !reap(false); }

bool child::wait_for_output(const std::string& text, milliseconds timeout)
{
    const auto deadline = steady::now() + timeout;
    // Searches all output gathered so far, so text split across reads is still found.
    while (res_.out.find(text) == std::string::npos) {
        if (out_fd_ < 0 && err_fd_ < 0)
            return false;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady::now());
        if (left.count() <= 0)
            return false;
        if (out_fd_ < 0) {  // stdout closed: nothing more can come
            return false;
        }
        // Reads in slices of at most 50 ms, so the deadline is checked often.
        read_some(left < milliseconds(50) ? left : milliseconds(50));
    }
    return true;
}

run_result child::finish(milliseconds timeout)
{
    const auto deadline = steady::now() + timeout;
    // Output first, until the pipes close. Something the child started may keep them open after
    // it has ended (under Wine, the desktop process it starts keeps its standard error), so once
    // the child itself has ended, what is in the pipes is read and nothing more is waited for.
    while ((out_fd_ >= 0 || err_fd_ >= 0) && steady::now() < deadline) {
        if (reap(false)) {
            // Drains only what is ready now: with a timeout of 0, read_some returns false as soon
            // as nothing more is waiting.
            while ((out_fd_ >= 0 || err_fd_ >= 0) && read_some(milliseconds(0))) {}
            break;
        }
        read_some(milliseconds(20));
    }
    // Covers a child that closed its pipes before it ended.
    while (!reap(false) && steady::now() < deadline)
        std::this_thread::sleep_for(milliseconds(2));
    // finished is false only when the deadline passed with the child still running. It is then
    // killed, and the result is returned with the output gathered so far.
    res_.finished = reaped_;
    if (!reaped_) {
        kill_and_reap(pid_);
        reaped_ = true;
    }
    return res_;
}

// ---------------------------------------------------------------------------------------------

void before_each_server(void (*call)()) { before_server = call; }

xserver::xserver(bool window_manager, int depth, int visual_class,
                 const std::vector<std::string>& extra_args)
{
    // The hook runs before anything is spawned, so an exception from it starts no Xvfb.
    if (before_server)
        before_server();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
    // Xvfb writes its display number to this descriptor once it accepts connections.
    constexpr int displayfd = 9;
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(displayfd),
                                     "-screen",   "0",          "1024x768x" + std::to_string(depth),
                                     "-nolisten", "tcp"};
    if (visual_class >= 0) {
        args.push_back("-cc");
        args.push_back(std::to_string(visual_class));
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // The pipe's write end becomes fd 9 in Xvfb, the descriptor named by -displayfd; stdout and
    // stderr go to /dev/null.
    pid_ = spawn(args, merged_env({}), -1, -1, fds[1], displayfd);
    close(fds[1]);
    std::string number;
    const auto deadline = steady::now() + server_limit;
    while (number.find('\n') == std::string::npos && steady::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        // End-of-file or an error means Xvfb closed the descriptor or exited without a number.
        if (n <= 0)
            break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill_and_reap(pid_);
        pid_ = -1;
        errno = 0;
        fail("Xvfb did not start");
    }
    // For example, "1\n" gives the display name ":1".
    name_ = ":" + number.substr(0, number.find('\n'));
    dpy_ = connect(name_);
    // The window manager is started only after the connection, since the probe window needs dpy_.
    if (window_manager)
        start_window_manager();
}

xserver::~xserver()
{
    // The connection is closed before the window manager and the server are killed.
    if (dpy_)
        XCloseDisplay(dpy_);
    kill_and_reap(wm_pid_);
    kill_and_reap(pid_);
}

// No Wayland compositor either: a desktop session's default socket in XDG_RUNTIME_DIR would
// be chosen before X. Nor the session's GDK_SCALE: the window's scale is the server's settings'.
std::vector<std::string> xserver::env() const
{
    return {"DISPLAY=" + name_, "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
            "GDK_SCALE"};
}

// openbox says it is running before it manages windows: it counts as started once it has put
// a frame around a window of ours.
void xserver::start_window_manager()
{
    // openbox gets the same environment as the programs under test, including this server's
    // display.
    wm_pid_ = spawn({"openbox", "--sm-disable"}, merged_env(env()), -1, -1);
    const Window probe = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(dpy_, probe);
    XSync(dpy_, False);
    const auto deadline = steady::now() + server_limit;
    bool framed = false;
    while (!framed && steady::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
        // The probe counts as framed once its top-level window is no longer itself, that is, once
        // openbox has reparented it into a frame.
        framed = top_level_of(dpy_, probe) != probe;
        // An openbox that has exited is already reaped here. Setting wm_pid_ to -1 keeps the
        // destructor from killing or waiting on it again.
        if (waitpid(wm_pid_, nullptr, WNOHANG) == wm_pid_) {
            wm_pid_ = -1;
            break;
        }
    }
    XDestroyWindow(dpy_, probe);
    XSync(dpy_, False);
    errno = 0;
    if (!framed)
        fail("openbox did not start managing windows");
}

window_id xserver::find_window(const std::string& caption, milliseconds timeout, pid_t pid)
{
    // Searches at least once, then every 10 ms until the deadline. It returns 0 if no window
    // matched.
    const auto deadline = steady::now() + timeout;
    for (;;) {
        if (const Window w = find_named(dpy_, DefaultRootWindow(dpy_), caption, pid))
            return w;
        if (steady::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

window_geometry xserver::geometry(window_id w)
{
    window_geometry g;
    Window root = 0, child_w = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // If the window is gone, the geometry is returned as default-initialised.
    if (!XGetGeometry(dpy_, w, &root, &x, &y, &width, &height, &border, &depth))
        return g;
    // Gives the client area's origin in screen coordinates, which lies inside any frame.
    XTranslateCoordinates(dpy_, w, root, 0, 0, &g.x, &g.y, &child_w);
    g.width = static_cast<int>(width);
    g.height = static_cast<int>(height);
    const Window top = top_level_of(dpy_, w);
    // Under a window manager the frame's position is its place on the root. On a bare server the
    // frame is the window itself.
    XGetGeometry(dpy_, top, &root, &g.frame_x, &g.frame_y, &width, &height, &border, &depth);
    // The frame size includes its border on both sides.
    g.frame_width = static_cast<int>(width + 2 * border);
    g.frame_height = static_cast<int>(height + 2 * border);
    return g;
}

size_hints xserver::normal_hints(window_id w)
{
    size_hints h;
    XSizeHints xs{};
    long supplied = 0;
    if (!XGetWMNormalHints(dpy_, w, &xs, &supplied))
        return h;
    // The flags say whether each pair was supplied. The sizes are copied either way.
    h.has_min = xs.flags & PMinSize;
    h.has_max = xs.flags & PMaxSize;
    h.min_width = xs.min_width;
    h.min_height = xs.min_height;
    h.max_width = xs.max_width;
    h.max_height = xs.max_height;
    return h;
}

std::string xserver::wm_name(window_id w)
{
    XTextProperty prop{};
    if (!XGetWMName(dpy_, w, &prop) || !prop.value)
        return {};
    std::string name(reinterpret_cast<const char*>(prop.value), prop.nitems);
    XFree(prop.value);
    return name;
}

std::vector<std::uint32_t> xserver::capture(window_id w)
{
    XWindowAttributes a{};
    XSync(dpy_, False);
    // The XSync above flushes earlier requests first, so their errors are not counted against this
    // capture.
    const int errors = x_errors;
    // XGetImage fails on a window that is not viewable, so this case gets its own message. Any
    // failure returns an empty vector with capture_error_ set.
    if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) {
        capture_error_ = "window not viewable";
        return {};
    }
    // Captures the whole window from its own origin, with all planes, one pixel value per
    // position.
    XImage* img = XGetImage(dpy_, w, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    XSync(dpy_, False);
    // The failed position is given relative to the window's parent, as the attributes report it.
    if (!img || x_errors != errors) {
        capture_error_ = "XGetImage failed, X error " + std::to_string(last_error_code) + " at " +
                         std::to_string(a.x) + "," + std::to_string(a.y);
        if (img)
            XDestroyImage(img);
        return {};
    }
    capture_error_.clear();
    std::vector<std::uint32_t> px(static_cast<std::size_t>(a.width) * a.height);
    copy_pixels(img, px, a.width, a.height);
    XDestroyImage(img);
    to_colours(dpy_, a, px);
    // Syncs so that errors from XQueryColors in to_colours are seen before the result is returned.
    XSync(dpy_, False);
    if (x_errors != errors) {
        capture_error_ = "XQueryColors failed, X error " + std::to_string(last_error_code);
        return {};
    }
    return px;
}

void xserver::send_delete_window(window_id w)
{
    XEvent ev{};
    // Sends the same WM_PROTOCOLS delete message a window manager sends when a window's close
    // button is pressed. With an empty event mask it goes to the window's own client.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
}

void xserver::request_close(window_id w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "_NET_CLOSE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = 2;  // source: a pager, i.e. the user's direct request
    // The message goes to the root with the substructure masks, where only a window manager
    // listens. The window manager then closes the window in its own way.
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy_);
}

std::vector<unsigned long> xserver::cardinals(window_id w, const std::string& property)
{
    std::vector<unsigned long> values;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 4 MiB of values: more than an icon of every size takes.
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, property.c_str(), False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands format-32 values over as longs.
        const auto* p = reinterpret_cast<const unsigned long*>(data);
        // n counts items, and format 32 says each is one long.
        values.assign(p, p + n);
    }
    if (data)
        XFree(data);
    return values;
}

std::vector<std::string> xserver::allowed_actions(window_id w)
{
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 atoms, since the length is given in 32-bit units. The names keep the
    // property's order.
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64,
                           False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data && format == 32) {
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            if (char* name = XGetAtomName(dpy_, atoms[i])) {
                names.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (data)
        XFree(data);
    return names;
}

void xserver::send_key(window_id w, unsigned long keysym)
{
    XEvent ev{};
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow(dpy_);
    ev.xkey.same_screen = True;
    // The keycode is 0 when no key produces the keysym. No modifiers are set.
    ev.xkey.keycode = XKeysymToKeycode(dpy_, keysym);
    for (int type : {KeyPress, KeyRelease}) {
        ev.xkey.type = type;
        // The press and release are synthetic events, marked send_event, and may propagate to
        // ancestors.
        XSendEvent(dpy_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    XFlush(dpy_);
}

void xserver::send_click(window_id w, int x, int y, unsigned button)
{
    XEvent ev{};
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow(dpy_);
    ev.xbutton.same_screen = True;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    // x and y are relative to w; the root coordinates are left at 0.
    ev.xbutton.button = button;
    for (int type : {ButtonPress, ButtonRelease}) {
        ev.xbutton.type = type;
        XSendEvent(dpy_, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XFlush(dpy_);
}

window_id xserver::cover(int x, int y, int width, int height, std::uint32_t rgb)
{
    XSetWindowAttributes a{};
    // Override-redirect keeps a window manager from framing or moving the cover.
    a.override_redirect = True;
    // rgb is used as a pixel value, so it shows as that colour only on a 24-bit TrueColor screen
    // with 0xFF0000, 0xFF00, 0xFF masks.
    a.background_pixel = rgb;
    const Window w =
        XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &a);
    // Mapped on top of the stacking order, so it covers windows beneath it.
    XMapRaised(dpy_, w);
    XSync(dpy_, False);
    return w;
}

void xserver::destroy_window(window_id w)
{
    XDestroyWindow(dpy_, w);
    // Syncs so the change has reached the server before the caller checks its effect; map, unmap
    // and iconify below do the same.
    XSync(dpy_, False);
}

void xserver::unmap(window_id w)
{
    XUnmapWindow(dpy_, w);
    XSync(dpy_, False);
}

void xserver::map(window_id w)
{
    XMapWindow(dpy_, w);
    XSync(dpy_, False);
}

void xserver::iconify(window_id w)
{
    // Iconifying asks the window manager by a message to the root, so it has an effect only under
    // one.
    XIconifyWindow(dpy_, w, DefaultScreen(dpy_));
    XSync(dpy_, False);
}

void xserver::kill()
{
    if (dpy_)
        XCloseDisplay(dpy_);
    // Clears the connection and the pid so the destructor does not close or kill them again.
    dpy_ = nullptr;
    kill_and_reap(pid_);
    pid_ = -1;
}

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Returns an empty vector when the file cannot be opened.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_path(const std::string& stem)
{
    static int n = 0;
    const char* dir = std::getenv("TMPDIR");
    // The process id and a counter keep paths distinct within one run. For example, stem "shot"
    // with pid 4242 gives "/tmp/shot-4242-1" first. No file is created.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-" + std::to_string(getpid()) +
           "-" + std::to_string(++n);
}

}  // namespace xtest
