// The real snowfall against X servers that misbehave and environments that are short of
// something: a display that accepts and never answers or answers garbage, a wrong or missing
// authority, the screen DISPLAY names, few descriptors, a clock that stands still, variables
// other libraries once read. Linux only: each case is about our own X connection.
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

// GoogleTest before Xlib, whose None macro would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using xtest::caption;
using xtest::end_limit;
using xtest::lines_in;
using xtest::milliseconds;
using xtest::start_limit;

const xtest::program snowfall(SNOWFALL_BIN, "");
const std::string ok_line = " graph == OK\n";
const std::string error_line = "graph error, exit\n";
// The program's own bound on a server's answer, and some room beyond it.
constexpr milliseconds answer_limit{20000};
constexpr milliseconds failure_limit{answer_limit + end_limit};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A failed start: the error line, status 1, one line of ours on stderr that contains each of
// says.
void expect_failed_start(xtest::child& app, const std::vector<std::string>& says,
                         milliseconds limit = end_limit)
{
    const auto res = app.finish(limit);
    ASSERT_TRUE(res.finished) << "still running; stderr: " << res.err;
    EXPECT_TRUE(res.exited) << "signal " << res.signal;
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, error_line);
    EXPECT_EQ(lines_in(res.err), 1) << res.err;
    EXPECT_EQ(res.err.rfind("gfx: ", 0), 0u) << res.err;
    for (const std::string& s : says)
        EXPECT_NE(lower(res.err).find(lower(s)), std::string::npos)
            << "no '" << s << "' in " << res.err;
}

// A listener at an X display's socket that is no X server: what it does with each client.
class fake_server {
public:
    // refuses_the_second: takes the first client and refuses every later one, with a reason
    // that holds a line break and an escape sequence.
    enum class behaviour { silent, hang_up, garbage, truncated, refuses_the_second };

    explicit fake_server(behaviour b) : behaviour_(b)
    {
        for (int n = 59999; name_.empty(); --n) {
            path_ = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(path_.c_str(), F_OK) == 0)
                continue;
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
            mkdir("/tmp/.X11-unix", 01777);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0) {
                name_ = ":" + std::to_string(n);
            } else {
                close(fd_);
            }
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~fake_server()
    {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        for (int c : clients_)
            close(c);
        close(fd_);
        unlink(path_.c_str());
    }
    const std::string& name() const { return name_; }

private:
    void serve()
    {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            char setup[64];
            [[maybe_unused]] const ssize_t n = read(c, setup, sizeof setup);
            const char garbage[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
            const char part[] = {1, 0, 11};  // a success that stops three bytes in
            // A refusal: its reason's length (38), protocol 11.0, then 10 units of 4 bytes: the
            // reason, padded.
            const char refusal[] = "\0\x26\x0b\0\0\0\x0a\0"
                                   "Maximum number of\nclients reached\x1b[31m\0\0";
            switch (behaviour_) {
            case behaviour::silent: clients_.push_back(c); break;
            case behaviour::hang_up: close(c); break;
            case behaviour::garbage:
                [[maybe_unused]] ssize_t w;
                w = write(c, garbage, sizeof garbage - 1);
                clients_.push_back(c);
                break;
            case behaviour::truncated:
                w = write(c, part, sizeof part);
                close(c);
                break;
            case behaviour::refuses_the_second:
                if (accepted_++ == 0) {
                    const char ok[8] = {1, 0, 11, 0, 0, 0, 0, 0};  // a success with nothing more
                    w = write(c, ok, sizeof ok);
                } else {
                    w = write(c, refusal, sizeof refusal - 1);
                }
                close(c);
                break;
            }
        }
    }
    behaviour behaviour_;
    std::string path_, name_;
    int fd_ = -1;
    std::vector<int> clients_;
    int accepted_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A display that is not what it claims: never a hang, one line naming the display, status 1.
TEST(snowfall_x_hostile, a_display_that_never_answers_or_answers_garbage_fails_in_bounded_time)
{
    struct row {
        const char* what;
        fake_server::behaviour b;
        const char* says;
    };
    const row rows[] = {
        {"accepts and never answers", fake_server::behaviour::silent, "did not answer within"},
        {"hangs up at once", fake_server::behaviour::hang_up, "closed the connection"},
        {"answers garbage", fake_server::behaviour::garbage, "not an X server's reply"},
        {"stops in mid-answer", fake_server::behaviour::truncated, "closed the connection"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        fake_server server(r.b);
        xtest::child app(snowfall.argv(), {"DISPLAY=" + server.name(), "WAYLAND_DISPLAY"});
        expect_failed_start(app, {"the X server at " + server.name(), r.says}, failure_limit);
    }
}

// A server that is only slow (stopped for a while, then going on) still gets its window.
TEST(snowfall_x_hostile, a_server_stopped_for_seconds_still_gets_the_window)
{
    xtest::xserver x;
    kill(x.pid(), SIGSTOP);
    xtest::child app(snowfall.argv(), x.env());
    std::this_thread::sleep_for(milliseconds(3000));
    kill(x.pid(), SIGCONT);
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w) << "stderr: " << app.err();
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit));
    x.send_delete_window(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

// An authority file as xauth writes it: one MIT-MAGIC-COOKIE-1 entry for any display.
std::string authority_file(const std::string& cookie)
{
    const std::string path = xtest::temp_path("xauth");
    std::string data;
    const auto field = [&](const std::string& s) {
        data.push_back(static_cast<char>(s.size() >> 8));
        data.push_back(static_cast<char>(s.size() & 0xFF));
        data += s;
    };
    data += "\xFF\xFF";  // FamilyWild
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// The server's own reason for a refusal, in one line of ours; nothing from the libraries. With
// the right cookie the window opens, so our connection setup sends what Xlib sends.
TEST(snowfall_x_hostile, a_wrong_or_missing_authority_gives_the_servers_reason_in_one_line)
{
    const std::string right = authority_file("0123456789abcdef");
    const std::string wrong = authority_file("fedcba9876543210");
    // The harness's own connection uses the right one.
    setenv("XAUTHORITY", right.c_str(), 1);
    xtest::xserver x(false, 24, -1, {"-auth", right});
    struct row {
        const char* what;
        std::string authority;
        const char* says;
    };
    const row rows[] = {
        {"a wrong cookie", wrong, "Invalid MIT-MAGIC-COOKIE-1 key"},
        {"no authority file", "/nonexistent/.Xauthority", "Authorization required"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto env = x.env();
        env.push_back("XAUTHORITY=" + r.authority);
        xtest::child app(snowfall.argv(), env);
        expect_failed_start(
            app, {"the X server at " + x.display_name() + " refused the connection: " + r.says});
    }
    auto env = x.env();
    env.push_back("XAUTHORITY=" + right);
    xtest::child app(snowfall.argv(), env);
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w) << "stderr: " << app.err();
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit));
    x.send_delete_window(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
    unsetenv("XAUTHORITY");
    unlink(right.c_str());
    unlink(wrong.c_str());
}

// Our top-level window on screen s of display, and its depth; 0 if none by the timeout.
Window find_on_screen(Display* d, int s, int& depth)
{
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    do {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(d, RootWindow(d, s), &root, &parent, &children, &n);
        Window found = 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name && std::string(name) == caption) {
                XWindowAttributes a{};
                XGetWindowAttributes(d, children[i], &a);
                if (a.map_state == IsViewable) {
                    found = children[i];
                    depth = a.depth;
                }
            }
            XFree(name);
        }
        XFree(children);
        if (found)
            return found;
        std::this_thread::sleep_for(milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

// DISPLAY=:N.1 puts the window on screen 1 and judges it by that screen's visuals: here screen
// 0 is 8-bit, which would fail the start, and screen 1 is 24-bit.
TEST(snowfall_x_hostile, the_window_goes_on_the_screen_display_names)
{
    xtest::xserver x(false, 8, 3, {"-screen", "1", "1024x768x24"});
    xtest::child app(snowfall.argv(), {"DISPLAY=" + x.display_name() + ".1", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << app.err();
    Display* d = x.dpy();
    int depth = 0;
    const Window w = find_on_screen(d, 1, depth);
    ASSERT_TRUE(w);
    EXPECT_EQ(depth, 24);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

// Whether this machine has an IPv6 loopback to listen on.
bool has_ipv6_loopback()
{
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A server reached over TCP by the ways DISPLAY may name it, as xcb reads them: the window
// opens and closes as on the local socket.
TEST(snowfall_x_hostile, a_display_over_tcp_opens_the_window_however_its_host_is_written)
{
    xtest::xserver x(false, 24, -1, {"-listen", "tcp"});
    const std::string n = x.display_name().substr(1);
    struct row {
        std::string display;
        bool ipv6;
    };
    const row rows[] = {
        {"127.0.0.1:" + n, false},   {"localhost:" + n + ".0", false}, {"[::1]:" + n, true},
        {"[::1]:" + n + ".0", true}, {"tcp/[::1]:" + n, true},         {"inet6/[::1]:" + n, true},
    };
    const bool ipv6 = has_ipv6_loopback();
    for (const auto& r : rows) {
        SCOPED_TRACE("DISPLAY=" + r.display);
        if (r.ipv6 && !ipv6) {
            std::printf("skipped DISPLAY=%s: no IPv6 loopback here\n", r.display.c_str());
            continue;
        }
        auto env = x.env();
        env.push_back("DISPLAY=" + r.display);  // the last word on a name
        xtest::child app(snowfall.argv(), env);
        ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << "stderr: " << app.err();
        const auto w = x.find_window(caption, start_limit, app.pid());
        ASSERT_TRUE(w);
        x.send_delete_window(w);
        EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
    }
}

std::string text_property(Display* d, Window w, const char* name)
{
    XTextProperty p{};
    std::string out;
    if (XGetTextProperty(d, w, &p, XInternAtom(d, name, False)) && p.value)
        out.assign(reinterpret_cast<const char*>(p.value), p.nitems);
    XFree(p.value);
    return out;
}

// With descriptors nearly exhausted, every start has the whole window (caption, class, close
// protocol) or fails with one line that names the reason.
TEST(snowfall_x_hostile, few_descriptors_give_the_whole_window_or_one_line_naming_the_reason)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own: its type checks misfire "
                    "when it cannot open what it reads";
#endif
    xtest::xserver x;
    int worked = 0;
    // Below 4 the dynamic loader itself cannot open the C library.
    for (int n = 4; n <= 8; ++n) {
        SCOPED_TRACE("ulimit -n " + std::to_string(n));
        std::vector<std::string> argv{"sh", "-c",
                                      "ulimit -n " + std::to_string(n) + " && exec \"$0\""};
        argv.push_back(snowfall.argv().front());
        xtest::child app(argv, x.env());
        if (!app.wait_for_output(ok_line, start_limit)) {
            // So few that the dynamic loader cannot open the C library is not the program's to
            // report.
            if (app.err().find("error while loading shared libraries") != std::string::npos)
                continue;
            expect_failed_start(app, {"too many open files"});
            continue;
        }
        const auto w = x.find_window(caption, start_limit, app.pid());
        ASSERT_TRUE(w);
        Display* d = x.dpy();
        EXPECT_EQ(x.wm_name(w), caption);
        EXPECT_EQ(text_property(d, w, "_NET_WM_NAME"), caption);
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(d, w, &hint));
        EXPECT_STREQ(hint.res_name, "snowfall");
        EXPECT_STREQ(hint.res_class, "Snowfall");
        XFree(hint.res_name);
        XFree(hint.res_class);
        Atom* protocols = nullptr;
        int count = 0;
        ASSERT_TRUE(XGetWMProtocols(d, w, &protocols, &count));
        EXPECT_EQ(count, 2);
        XFree(protocols);
        x.send_delete_window(w);
        EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
        ++worked;
    }
    EXPECT_GT(worked, 0);
}

// The CPU time of pid's thread named comm, from schedstat; -1 if there is none.
long long thread_cpu_ns(pid_t pid, const std::string& comm)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks)
        return -1;
    long long ns = -1;
    while (dirent* e = readdir(tasks)) {
        std::string name;
        std::ifstream(dir + "/" + e->d_name + "/comm") >> name;
        if (name == comm)
            std::ifstream(dir + "/" + e->d_name + "/schedstat") >> ns;
    }
    closedir(tasks);
    return ns;
}

// What window managers and docks read: the process and machine, the icon; and a ping from
// the window manager is answered, so no desktop calls the window unresponsive.
TEST(snowfall_x_hostile, the_window_answers_pings_and_says_whose_it_is)
{
    xtest::xserver x;
    xtest::child app(snowfall.argv(), x.env());
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w) << app.err();
    Display* d = x.dpy();
    const auto cardinals = [&](const char* name) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, XA_CARDINAL,
                               &type, &format, &n, &after, &data) == Success &&
            format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
        XFree(data);
        return out;
    };
    EXPECT_EQ(cardinals("_NET_WM_PID"), std::vector<long>{app.pid()});
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(text_property(d, w, "WM_CLIENT_MACHINE"), host);
    const auto icon = cardinals("_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon.size(), 2 + static_cast<std::size_t>(icon[0] * icon[1]));
    // The flake: opaque white on opaque black, nothing else.
    for (std::size_t i = 2; i < icon.size(); ++i) {
        const auto argb = static_cast<unsigned long>(icon[i]) & 0xFFFFFFFFul;
        ASSERT_TRUE(argb == 0xFF000000ul || argb == 0xFFFFFFFFul) << i << ": " << std::hex << argb;
    }

    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = 1234;  // the timestamp the answer must carry back
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + end_limit;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        while (!answered && XPending(d) > 0) {
            XEvent got{};
            XNextEvent(d, &got);
            answered = got.type == ClientMessage && got.xclient.window == root &&
                       static_cast<Atom>(got.xclient.data.l[0]) == ping &&
                       got.xclient.data.l[1] == 1234;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    XSelectInput(d, root, NoEventMask);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit));
    x.send_delete_window(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

// A clock that stands still (libfaketime's fixed time) stops neither the animation nor the
// close, and the window thread does not spin.
TEST(snowfall_x_hostile, a_clock_that_stands_still_keeps_the_close_working_and_nothing_spins)
{
    const char* const libfaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (access(libfaketime, R_OK) != 0)
        GTEST_SKIP() << "no libfaketime (Debian package faketime)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libfaketime's preloaded clock calls come before a sanitizer's runtime is up";
#endif
    xtest::xserver x;
    // Preloaded here rather than through the faketime command, which would run the program
    // as a child of its own.
    auto env = x.env();
    env.push_back(std::string("LD_PRELOAD=") + libfaketime);
    env.push_back("FAKETIME=2020-01-01 00:00:00");
    xtest::child app(snowfall.argv(), env);
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w) << app.err();
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit));
    const long long before = thread_cpu_ns(app.pid(), "gfx-window");
    std::this_thread::sleep_for(milliseconds(1000));
    const long long after = thread_cpu_ns(app.pid(), "gfx-window");
    ASSERT_GE(before, 0);
    // Spinning would be a whole core; presenting every refresh is a few per cent.
    EXPECT_LT(after - before, 500'000'000) << "the window thread spins";
    x.send_delete_window(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

// Variables that another window library read (a stale SDL_DYNAMIC_API, a driver choice) change
// nothing and print nothing.
TEST(snowfall_x_hostile, other_libraries_variables_change_nothing)
{
    xtest::xserver x;
    auto env = x.env();
    env.push_back("SDL_DYNAMIC_API=/nonexistent/libSDL2.so");
    env.push_back("SDL_VIDEODRIVER=dummy");
    xtest::child app(snowfall.argv(), env);
    const auto w = x.find_window(caption, start_limit, app.pid());
    ASSERT_TRUE(w) << app.err();
    ASSERT_TRUE(app.wait_for_output(ok_line, start_limit));
    x.send_delete_window(w);
    EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

// Whether s holds no control character but its line ends.
bool printable(const std::string& s)
{
    return std::none_of(s.begin(), s.end(), [](char c) {
        return c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
    });
}

// Line breaks and escape sequences in DISPLAY are shown as '?' in the one line that names it:
// a name with no display number, a host that cannot be found, a screen Xlib cannot read.
TEST(snowfall_x_hostile, control_characters_in_display_stay_out_of_the_line)
{
    xtest::xserver x;
    const std::string n = x.display_name();
    struct row {
        std::string display;
        std::string says;
    };
    const row rows[] = {
        {":0\n\x1b[31m", "DISPLAY \":0??[31m\" names no X display"},
        {"\x1b[31mno-such-host\n:0", "cannot connect to the X server at ?[31mno-such-host?:0: "},
        {n + ".\x1b[2J\n", "cannot open the X display " + n + ".?[2J?"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("DISPLAY=" + r.display);
        xtest::child app(snowfall.argv(), {"DISPLAY=" + r.display, "WAYLAND_DISPLAY",
                                           "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"});
        expect_failed_start(app, {r.says}, failure_limit);
        EXPECT_TRUE(printable(app.err())) << app.err();
    }
}

// A client of the test's own at the X server at display (":N"): a connection whose setup the
// server accepted, or -1 when it refused.
int raw_client(const std::string& display)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%s", display.c_str() + 1);
    const timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Our byte order, protocol 11.0, no authority.
    const char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    char head[8] = {};
    std::size_t got = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup)) {
        ssize_t r = 0;
        while (got < sizeof head && (r = read(fd, head + got, sizeof head - got)) > 0)
            got += static_cast<std::size_t>(r);
    }
    if (got == sizeof head && head[0] == 1)
        return fd;
    close(fd);
    return -1;
}

// Ends a client of the test's own and waits until the server has closed its end: its slot is
// then free.
void let_go(int fd)
{
    shutdown(fd, SHUT_WR);
    char rest[4096];
    while (read(fd, rest, sizeof rest) > 0) {}
    close(fd);
}

// A server with room for one more client gives the program its window: its own look at the
// server, which took that slot, is let go when Xlib is refused, and Xlib asks again. With no
// room left, one line of ours gives the server's reason, and none of the libraries' reaches
// stderr.
// Xvfb -maxclients 64 takes 63 clients (the server itself is the 64th): the harness's own
// connection and the test's fill them.
TEST(snowfall_x_hostile, a_full_server_is_one_line_and_one_free_slot_is_enough)
{
    xtest::xserver x(false, 24, -1, {"-maxclients", "64"});
    std::vector<int> held;
    struct closer {
        std::vector<int>& fds;
        ~closer()
        {
            for (const int fd : fds)
                close(fd);
        }
    } closes{held};
    // A client that has just gone (the harness's own look while the server started) keeps its
    // slot until the server has read its end: after a round trip of the harness's connection
    // it has, and the slot is filled too.
    const auto fill = [&] {
        for (int fd = 0; held.size() < 200 && (fd = raw_client(x.display_name())) >= 0;)
            held.push_back(fd);
    };
    fill();
    XSync(x.dpy(), False);
    fill();
    ASSERT_EQ(held.size() + 1, 63u) << "the harness's connection and the test's";
    let_go(held.back());
    held.pop_back();
    {
        xtest::child app(snowfall.argv(), x.env());
        ASSERT_TRUE(app.wait_for_output(ok_line, start_limit)) << "stderr: " << app.err();
        const auto w = x.find_window(caption, start_limit, app.pid());
        ASSERT_TRUE(w);
        x.send_delete_window(w);
        EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
    }
    // The program's slot taken again, once the server has seen it go: none is left.
    const auto deadline = std::chrono::steady_clock::now() + end_limit;
    int last = -1;
    while ((last = raw_client(x.display_name())) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_GE(last, 0);
    held.push_back(last);
    ASSERT_LT(raw_client(x.display_name()), 0) << "the server has room still";
    xtest::child app(snowfall.argv(), x.env());
    expect_failed_start(app, {"gfx: the X server at " + x.display_name() +
                              " refused the connection: Maximum number of clients reached"});
}

// XAUTHORITY naming what is no authority file: a device that never ends, a FIFO that nobody
// writes (its name with a line break and an escape sequence), a folder, a huge sparse file.
// libXau would read it without end, for our look at the server and again for Xlib's connect:
// one line naming the file and status 1, well within the bounded start.
TEST(snowfall_x_hostile, an_authority_file_that_is_none_is_one_line_naming_it)
{
    xtest::xserver x;
    const std::string dir = xtest::temp_path("xauth-folder");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/fifo\n\x1b[31m";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir + "/huge";
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 36), 0);  // 64 GiB of nothing
    close(fd);
    struct row {
        std::string path;
        std::string says;
    };
    const row rows[] = {
        {"/dev/zero", "/dev/zero is a device"},
        {fifo, dir + "/fifo??[31m is a FIFO"},
        {dir, dir + " is a folder"},
        {huge, huge + " is too large"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("XAUTHORITY=" + r.path);
        auto env = x.env();
        env.push_back("XAUTHORITY=" + r.path);
        xtest::child app(snowfall.argv(), env);
        expect_failed_start(app, {"gfx: the X authority file " + r.says}, failure_limit);
        EXPECT_TRUE(printable(app.err())) << app.err();
    }
    unlink(fifo.c_str());
    unlink(huge.c_str());
    rmdir(dir.c_str());
}

// A server that takes the program's look at it and refuses Xlib's connect after, also once the
// look has gone, as when another client takes the last slot between them: the server's reason
// in one line of ours, made printable, and none of libxcb's own words on stderr.
TEST(snowfall_x_hostile, a_refusal_of_xlibs_own_connect_is_one_line_of_ours)
{
    fake_server server(fake_server::behaviour::refuses_the_second);
    xtest::child app(snowfall.argv(), {"DISPLAY=" + server.name(), "WAYLAND_DISPLAY"});
    expect_failed_start(app,
                        {"gfx: the X server at " + server.name() +
                         " refused the connection: Maximum number of clients reached?[31m"},
                        failure_limit);
    EXPECT_TRUE(printable(app.err())) << app.err();
}

}  // namespace
