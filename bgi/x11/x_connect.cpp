// Our own connection setup with the X server, the one Xlib does next, bounded in time and with
// the server's reason for a refusal taken as it says it.
#include "bgi/x11/x_connect.h"

#include "bgi/window/one_line.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

struct display_name {
    std::string host;  // empty for this machine's own socket
    std::string number;
};

bool parse(const char* name, display_name& d)
{
    std::string s = name ? name : "";
    for (const char* protocol : {"unix/", "tcp/", "inet/", "inet6/"}) {
        if (s.rfind(protocol, 0) == 0) {
            s.erase(0, std::strlen(protocol));
            break;
        }
    }
    const std::size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    d.host = s.substr(0, colon);
    if (d.host == "unix")
        d.host.clear();
    // An IPv6 literal may come in brackets ([::1]:0), as in a URL; xcb takes them off too.
    if (d.host.size() > 2 && d.host.front() == '[' && d.host.back() == ']')
        d.host = d.host.substr(1, d.host.size() - 2);
    const std::size_t dot = s.find('.', colon);
    d.number = s.substr(colon + 1, dot == std::string::npos ? std::string::npos : dot - colon - 1);
    return !d.number.empty() && d.number.size() <= 5 &&
           d.number.find_first_not_of("0123456789") == std::string::npos;
}

// A descriptor closed when it goes out of scope.
struct socket_fd {
    int fd = -1;
    ~socket_fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::chrono::milliseconds left(steady::time_point deadline)
{
    const auto l = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return l.count() > 0 ? l : std::chrono::milliseconds(0);
}

// Waits for events on fd until the deadline; false when it passed (errno ETIMEDOUT).
bool await(int fd, short events, steady::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left(deadline).count()));
        if (n > 0)
            return true;
        if (n == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

// Connects fd (non-blocking) to addr within the deadline.
bool connect_within(int fd, const sockaddr* addr, socklen_t len, steady::time_point deadline)
{
    if (::connect(fd, addr, len) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return false;
    if (!await(fd, POLLOUT, deadline))
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return false;
    errno = error;
    return error == 0;
}

int new_socket(int family)
{
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// This machine's server: the abstract socket first, then the one in the file system, as Xlib
// tries them.
int connect_local(const std::string& number, steady::time_point deadline)
{
    const std::string path = "/tmp/.X11-unix/X" + number;
    int last_errno = ENOENT;
    for (const bool abstract : {true, false}) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(a.sun_path + offset, path.data(), path.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                path.size() + (abstract ? 0 : 1));
        const int fd = new_socket(AF_UNIX);
        if (fd < 0)
            return -1;
        if (connect_within(fd, reinterpret_cast<sockaddr*>(&a), len, deadline))
            return fd;
        last_errno = errno;
        ::close(fd);
        if (last_errno == EMFILE || last_errno == ENFILE || last_errno == ETIMEDOUT)
            break;
    }
    errno = last_errno;
    return -1;
}

// A server on another host, at TCP port 6000 + number. family and address are what the
// authority file knows it by.
int connect_tcp(const display_name& d, steady::time_point deadline, unsigned short& family,
                std::vector<char>& address, std::string& why)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoi(d.number));
    const int rc = ::getaddrinfo(d.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        why = std::string("cannot find the host: ") + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    int last_errno = ECONNREFUSED;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = new_socket(a->ai_family);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        if (!connect_within(fd, a->ai_addr, a->ai_addrlen, deadline)) {
            last_errno = errno;
            ::close(fd);
            fd = -1;
            continue;
        }
        // The authority of a loopback connection is filed under this machine's name.
        if (a->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            const auto* bytes = reinterpret_cast<const char*>(&in->sin_addr);
            if (bytes[0] != 127) {
                family = FamilyInternet;
                address.assign(bytes, bytes + 4);
            }
        } else if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            if (!IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) {
                const auto* bytes = reinterpret_cast<const char*>(&in6->sin6_addr);
                family = FamilyInternet6;
                address.assign(bytes, bytes + 16);
            }
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        errno = last_errno;
    return fd;
}

void put16(std::vector<char>& out, std::uint16_t v)
{
    char b[2];
    std::memcpy(b, &v, 2);  // in our own byte order, which the first byte announces
    out.insert(out.end(), b, b + 2);
}

void pad4(std::vector<char>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

std::vector<char> setup_request(unsigned short family, const std::vector<char>& address,
                                const std::string& number)
{
    std::string auth_name;
    std::vector<char> auth_data;
    char* types[] = {const_cast<char*>("MIT-MAGIC-COOKIE-1")};
    int type_lengths[] = {18};
    if (Xauth* a = XauGetBestAuthByAddr(family, static_cast<unsigned short>(address.size()),
                                        address.data(), static_cast<unsigned short>(number.size()),
                                        number.c_str(), 1, types, type_lengths)) {
        auth_name.assign(a->name, a->name_length);
        auth_data.assign(a->data, a->data + a->data_length);
        XauDisposeAuth(a);
    }
    std::vector<char> out;
    const std::uint16_t one = 1;
    char first = 0;
    std::memcpy(&first, &one, 1);
    out.push_back(first == 1 ? 'l' : 'B');
    out.push_back(0);
    put16(out, 11);  // protocol version 11.0
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(auth_name.size()));
    put16(out, static_cast<std::uint16_t>(auth_data.size()));
    put16(out, 0);
    out.insert(out.end(), auth_name.begin(), auth_name.end());
    pad4(out);
    out.insert(out.end(), auth_data.begin(), auth_data.end());
    pad4(out);
    return out;
}

// Reads exactly n bytes before the deadline. errno is 0 when the server closed the connection.
bool read_all(int fd, char* out, std::size_t n, steady::time_point deadline)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) {
            errno = 0;
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !await(fd, POLLIN, deadline))
            return false;
    }
    return true;
}

bool write_all(int fd, const std::vector<char>& data, steady::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t w = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN && await(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// The largest authority file taken: an entry is some tens of bytes, so this holds thousands.
// libXau reads the file whole, both for us and for Xlib's connect, and a huge one (sparse, say)
// would hold the start while its zeros are read as empty entries.
constexpr off_t authority_limit = 1 << 20;

// Whether the authority file that libXau reads (XAUTHORITY, else ~/.Xauthority) is one it can
// read in bounded time. It reads with plain stdio and no limit, so a FIFO would block the start
// in open() and a device (/dev/zero) would have it read for ever: only a regular file of a sane
// size is left to it. Looked at without opening it (opening a device may do something); a file
// that is missing or unreadable is libXau's to find so, and the server then refuses us.
bool authority_file_fits(std::string& why)
{
    const char* path = XauFileName();
    struct stat st {};
    if (!path || ::stat(path, &st) != 0)
        return true;
    const std::string file = "the X authority file " + one_line_name(path);
    if (S_ISREG(st.st_mode)) {
        if (st.st_size <= authority_limit)
            return true;
        why = file + " is too large (over " + std::to_string(authority_limit >> 20) + " MiB)";
        return false;
    }
    const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                       : S_ISFIFO(st.st_mode)                       ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                    : "something else";
    why = file + " is " + what + ", not a regular file";
    return false;
}

std::string lower_first(std::string s)
{
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

}  // namespace

bool x_server_answers(const char* display, std::chrono::milliseconds limit, int& held,
                      std::string& why)
{
    held = -1;
    const std::string shown = one_line_name(display ? display : "");
    display_name d;
    if (!parse(display, d)) {
        why = "DISPLAY \"" + shown + "\" names no X display";
        return false;
    }
    if (!authority_file_fits(why))
        return false;
    const std::string at = "the X server at " + shown;
    const auto deadline = steady::now() + limit;
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    unsigned short family = FamilyLocal;
    std::vector<char> address(host, host + std::strlen(host));
    socket_fd s;
    if (d.host.empty()) {
        s.fd = connect_local(d.number, deadline);
    } else {
        std::string lookup;
        s.fd = connect_tcp(d, deadline, family, address, lookup);
        if (s.fd < 0 && !lookup.empty()) {
            why = "cannot connect to " + at + ": " + lookup;
            return false;
        }
    }
    if (s.fd < 0) {
        why = "cannot connect to " + at + ": " + lower_first(std::strerror(errno));
        return false;
    }
    if (!write_all(s.fd, setup_request(family, address, d.number), deadline)) {
        why = "cannot talk to " + at + ": " + lower_first(std::strerror(errno));
        return false;
    }
    char head[8];
    if (!read_all(s.fd, head, sizeof head, deadline)) {
        if (errno == ETIMEDOUT)
            why = at + " did not answer within " + std::to_string(limit.count() / 1000) + " s";
        else if (errno == 0)
            why = at + " closed the connection before it answered";
        else
            why = "cannot talk to " + at + ": " + lower_first(std::strerror(errno));
        return false;
    }
    const int status = static_cast<unsigned char>(head[0]);
    if (status == 1) {
        held = s.fd;
        s.fd = -1;
        return true;
    }
    std::uint16_t units = 0;
    std::memcpy(&units, head + 6, 2);
    if (status != 0 && status != 2) {
        why = at + " answered with something that is not an X server's reply";
        return false;
    }
    std::vector<char> rest(std::size_t{units} * 4);
    if (!read_all(s.fd, rest.data(), rest.size(), deadline)) {
        why = at + " refused the connection and did not say why";
        return false;
    }
    // A refusal (0) says how long its reason is; a demand for more authentication (2) fills
    // its padded text.
    const std::size_t n =
        status == 0 ? std::min<std::size_t>(static_cast<unsigned char>(head[1]), rest.size())
                    : rest.size();
    const std::string reason = one_line(rest.data(), n);
    why = at + " refused the connection" + (reason.empty() ? "" : ": " + reason);
    return false;
}

void x_let_go(int held, std::chrono::milliseconds limit)
{
    const auto deadline = steady::now() + limit;
    ::shutdown(held, SHUT_WR);
    char rest[4096];  // what is left of the setup reply
    for (;;) {
        const ssize_t r = ::read(held, rest, sizeof rest);
        if (r > 0 || (r < 0 && errno == EINTR))
            continue;
        if (r < 0 && errno == EAGAIN && await(held, POLLIN, deadline))
            continue;
        break;
    }
    ::close(held);
}

}  // namespace bgi
