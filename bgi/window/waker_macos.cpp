// The window thread's wake on macOS: a pipe, since there is no eventfd. The AppKit backend waits
// on its event queue, which the wake's hook posts to (waker::also_on_signal); the pipe says
// whether a wake came before the hook was set.
#include "bgi/window/waker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bgi {

waker::~waker()
{
    if (handle_ >= 0)
        ::close(handle_);
    if (write_end_ >= 0)
        ::close(write_end_);
}

bool waker::open(std::string& why)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        why = errno == EMFILE || errno == ENFILE
                  ? "cannot make the window thread's wake: too many open files"
                  : std::string("cannot make the window thread's wake: ") + std::strerror(errno);
        return false;
    }
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    handle_ = fds[0];
    write_end_ = fds[1];
    return true;
}

void waker::signal()
{
    const char one = 1;
    // Only fails when the pipe is full, and then it is signalled already.
    [[maybe_unused]] const ssize_t n = ::write(write_end_, &one, 1);
    run_also();
}

void waker::clear()
{
    char buf[64];
    while (::read(handle_, buf, sizeof buf) > 0) {}
}

bool waker::wait(std::chrono::nanoseconds timeout)
{
    pollfd fd{handle_, POLLIN, 0};
    // poll counts in milliseconds: rounded up, so the wait is never shorter than asked.
    const int ms =
        timeout.count() < 0 ? -1 : static_cast<int>((timeout.count() + 999'999) / 1'000'000);
    if (::poll(&fd, 1, ms) <= 0)
        return false;
    clear();
    return true;
}

}  // namespace bgi
