// The window thread's wake: signalled from any thread (a change to show, a stop), waited on by
// the backend together with its own connection in one wait. An eventfd on Linux, an auto-reset
// event on Windows.
#pragma once

#include <chrono>
#include <string>

namespace bgi {

class waker {
public:
#if defined(_WIN32)
    using handle_type = void*;  // HANDLE
#else
    using handle_type = int;  // a file descriptor, readable while signalled
#endif

    waker() = default;
    ~waker();
    waker(const waker&) = delete;
    waker& operator=(const waker&) = delete;

    // False, with why set (e.g. "too many open files"), if the system has none to give.
    bool open(std::string& why);
    // From any thread. Stays signalled until cleared, so a wake that comes while the window
    // thread is busy is not lost.
    void signal();
    // The window thread, after a wait it returned from.
    void clear();
    // Waits for the wake alone, at most timeout (negative: no limit); whether it came (and is
    // cleared). A signal that interrupts the wait returns false.
    bool wait(std::chrono::nanoseconds timeout);
    handle_type handle() const { return handle_; }

private:
#if defined(_WIN32)
    handle_type handle_ = nullptr;
#else
    handle_type handle_ = -1;
#endif
};

}  // namespace bgi
