// The window thread's wake on Linux: an eventfd, and the poll that waits on it beside a
// backend's connection.
#include "bgi/window/poll_wait.h"
#include "bgi/window/waker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bgi {

waker::~waker()
{
    if (handle_ >= 0)
        ::close(handle_);
}

bool waker::open(std::string& why)
{
    handle_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handle_ < 0) {
        why = errno == EMFILE || errno == ENFILE
                  ? "cannot make the window thread's wake: too many open files"
                  : std::string("cannot make the window thread's wake: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void waker::signal()
{
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then it is signalled already.
    [[maybe_unused]] const ssize_t n = ::write(handle_, &one, sizeof one);
    run_also();
}

void waker::clear()
{
    std::uint64_t count;
    // Non-blocking: on a counter that is already zero the read fails at once instead of waiting,
    // so clearing an unsignalled wake is harmless.
    [[maybe_unused]] const ssize_t n = ::read(handle_, &count, sizeof count);
}

// Reading the counter in wait's clear resets it to zero, so any number of signals before a wait
// make a single wake; a timeout or an interrupting signal leaves the counter as it was.
bool waker::wait(std::chrono::nanoseconds timeout)
{
    pollfd fd{handle_, POLLIN, 0};
    // Splits the nanoseconds for ppoll: 1,500,000,000 gives 1 s and 500,000,000 ns. A negative
    // timeout passes no limit, so the wait is unbounded.
    const timespec limit{static_cast<time_t>(timeout.count() / 1'000'000'000),
                         static_cast<long>(timeout.count() % 1'000'000'000)};
    if (::ppoll(&fd, 1, timeout.count() >= 0 ? &limit : nullptr, nullptr) <= 0)
        return false;
    clear();
    return true;
}

poll_outcome poll_wait(int fd, bool want_write, waker& wake, std::chrono::nanoseconds timeout)
{
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | POLLRDHUP | (want_write ? POLLOUT : 0)), 0},
                     {wake.handle(), POLLIN, 0}};
    timespec limit{};
    if (timeout.count() >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    }
    poll_outcome out;
    // One call waits on both descriptors, so a wake and connection traffic can be reported
    // together.
    const int ready = ::ppoll(fds, 2, timeout.count() >= 0 ? &limit : nullptr, nullptr);
    if (ready < 0)
        return out;  // a signal: the caller looks again
    if (ready == 0) {
        out.timed_out = true;
        return out;
    }
    out.readable = (fds[0].revents & POLLIN) != 0;
    out.writable = (fds[0].revents & POLLOUT) != 0;
    // POLLNVAL, a descriptor that is not open, also counts as a hangup.
    out.hangup = (fds[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
    if (fds[1].revents & POLLIN) {
        // Cleared here so the next poll does not return at once for the same wake.
        wake.clear();
        out.woken = true;
    }
    return out;
}

}  // namespace bgi
