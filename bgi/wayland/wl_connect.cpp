// The compositor connection: our own non-blocking connect (wl_display_connect would block on a
// full backlog), libwayland's messages kept for our one line, and the one dispatch pass.
#include "bgi/wayland/wl_connect.h"

#include "bgi/wayland/window_wayland.h"
#include "bgi/window/one_line.h"
#include "bgi/window/poll_wait.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

std::string errno_text(int e) { return std::strerror(e); }

// libwayland's own messages (a protocol error, a malformed message) are kept for our one line
// instead of going to standard error.
std::string last_wayland_log;
void keep_wayland_log(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    last_wayland_log = text;
    while (!last_wayland_log.empty() &&
           (last_wayland_log.back() == '\n' || last_wayland_log.back() == ' '))
        last_wayland_log.pop_back();
}

// Where wl_display_connect would go: WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR or an absolute
// path), wayland-0 without it. Empty path, with why, when it cannot be told.
struct socket_place {
    std::string name;  // as the user knows it, for messages (shown printable)
    std::string path;
};

socket_place find_socket(std::string& why)
{
    socket_place place;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::string given = display && *display ? display : "wayland-0";
    place.name = one_line_name(given);
    if (given[0] == '/') {
        place.path = given;
        return place;
    }
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) {
        why = "no Wayland compositor at " + place.name + ": XDG_RUNTIME_DIR is not set";
        return place;
    }
    place.path = std::string(dir) + "/" + given;
    return place;
}

// A non-blocking connect, so a compositor whose backlog is full cannot hold the start; it is
// tried again until the deadline.
int connect_socket(const socket_place& place, steady::time_point deadline, std::string& why)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (place.path.size() >= sizeof addr.sun_path) {
        why = "no Wayland compositor at " + place.name + ": the socket's path is too long";
        return -1;
    }
    std::memcpy(addr.sun_path, place.path.c_str(), place.path.size() + 1);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            why = "cannot connect to the Wayland compositor at " + place.name + ": " +
                  errno_text(errno);
            return -1;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        const int e = errno;
        ::close(fd);
        if (e != EAGAIN || steady::now() >= deadline) {
            why =
                (e == ENOENT   ? "no Wayland compositor at " + place.name
                 : e == EAGAIN ? "the Wayland compositor at " + place.name + " takes no connections"
                               : "cannot connect to the Wayland compositor at " + place.name) +
                ": " + errno_text(e);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// WAYLAND_SOCKET is a descriptor a compositor handed its client, which libwayland takes as
// its connection and closes when it fails. A stale or hostile value naming a standard
// descriptor would cost the program its output, so only an open socket above them is taken.
bool handed_socket(const char* value, std::string& why)
{
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(value, &end, 10);
    const std::string name = "WAYLAND_SOCKET " + one_line(value, std::strlen(value));
    struct stat st {};
    if (errno != 0 || end == value || *end != '\0' || fd < 0 || fd > INT_MAX)
        why = name + " names no descriptor";
    else if (fd <= 2)
        why = name + " names standard " +
              (fd == 0   ? "input"
               : fd == 1 ? "output"
                         : "error") +
              ", not a compositor's socket";
    else if (::fstat(static_cast<int>(fd), &st) != 0)
        why = name + " names no open descriptor";
    else if (!S_ISSOCK(st.st_mode))
        why = name + " names a descriptor that is no socket";
    else
        return true;
    return false;
}

}  // namespace

wl_connection::~wl_connection()
{
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

bool wl_connection::connect(std::chrono::milliseconds limit, std::string& why)
{
    wl_log_set_handler_client(keep_wayland_log);
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd && *fd) {
        name_ = "WAYLAND_SOCKET " + one_line(fd, std::strlen(fd));
        if (!handed_socket(fd, why))
            return false;
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            why = "cannot connect to the Wayland compositor at " + name_ + ": " + errno_text(errno);
            return false;
        }
        return true;
    }
    const socket_place place = find_socket(why);
    name_ = place.name;
    if (place.path.empty())
        return false;
    const int fd = connect_socket(place, steady::now() + limit, why);
    if (fd < 0)
        return false;
    display_ = wl_display_connect_to_fd(fd);
    if (!display_) {
        why = "cannot connect to the Wayland compositor at " + name_ + ": " + errno_text(errno);
        ::close(fd);
        return false;
    }
    return true;
}

std::string wl_connection::broken() const
{
    if (!display_)
        return "lost the connection to the Wayland compositor at " + name_;
    const int e = wl_display_get_error(display_);
    if (e == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        return "the Wayland compositor at " + name_ + " ended the connection: protocol error " +
               std::to_string(code) + " on " + (interface ? interface->name : "an object") +
               (last_wayland_log.empty() ? "" : " (" + one_line(last_wayland_log) + ")");
    }
    return "lost the connection to the Wayland compositor at " + name_ +
           (e && e != EPIPE && e != ECONNRESET ? ": " + errno_text(e) : "");
}

wl_connection::pass_outcome wl_connection::pass(waker& wake, std::chrono::nanoseconds timeout,
                                                bool dispatched)
{
    pass_outcome out;
    out.failed = true;
    if (wl_display_get_error(display_) != 0)
        return out;
    while (wl_display_prepare_read(display_) != 0) {
        const int n = wl_display_dispatch_pending(display_);
        if (n < 0)
            return out;
        dispatched = dispatched || n > 0;
    }
    bool want_write = false;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return out;
        }
        want_write = true;  // the compositor is slow to read: wait until it takes more
    }
    // What was dispatched above is acted on before any wait: the event that ends it may have
    // come already.
    const poll_outcome polled = poll_wait(wl_display_get_fd(display_), want_write, wake,
                                          dispatched ? std::chrono::nanoseconds::zero() : timeout);
    if (polled.readable || polled.hangup) {
        if (wl_display_read_events(display_) < 0)
            return out;
    } else {
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0)
        return out;
    out.failed = false;
    out.timed_out = polled.timed_out && !dispatched;
    return out;
}

bool wayland_reachable(std::string& why)
{
    if (const char* fd = std::getenv("WAYLAND_SOCKET"); fd && *fd)
        return true;
    if (const char* name = std::getenv("WAYLAND_DISPLAY"); name && *name)
        return true;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) {
        why = "no Wayland compositor: neither WAYLAND_DISPLAY nor XDG_RUNTIME_DIR is set";
        return false;
    }
    struct stat st {};
    if (::stat((std::string(dir) + "/wayland-0").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        why = "no Wayland compositor: WAYLAND_DISPLAY is not set and there is no wayland-0 in "
              "XDG_RUNTIME_DIR";
        return false;
    }
    return true;
}

}  // namespace bgi
