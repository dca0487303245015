// The one wait of a POSIX backend: its connection's descriptor and the window thread's wake in
// a single poll.
#pragma once

#include <chrono>

namespace bgi {

class waker;

struct poll_outcome {
    bool readable = false;  // the descriptor has something to read
    bool writable = false;  // asked for with want_write, and the descriptor takes more
    bool hangup = false;  // the other end has gone or stopped sending (POLLHUP, POLLRDHUP, POLLERR)
    bool woken = false;   // wake was signalled (and is cleared)
    bool timed_out = false;
};

// Waits until fd is readable (or writable, with want_write), wake is signalled or timeout passes
// (negative: no limit). A signal that interrupts the poll returns with nothing set.
poll_outcome poll_wait(int fd, bool want_write, waker& wake, std::chrono::nanoseconds timeout);

}  // namespace bgi
