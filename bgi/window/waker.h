// The window thread's wake: signalled from any thread (a change to show, a stop), waited on by
// the backend together with its own connection in one wait. An eventfd on Linux, a pipe on
// macOS, an auto-reset event on Windows.
#pragma once

#include <atomic>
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
    // For a backend whose window system cannot wait on the handle (AppKit takes its events from
    // a queue): call also runs on every signal, after the handle is signalled, on the thread
    // that signals. A plain function: it may run after the backend is gone. Any thread.
    void also_on_signal(void (*call)()) { also_.store(call, std::memory_order_release); }

private:
    void run_also()
    {
        if (void (*call)() = also_.load(std::memory_order_acquire))
            call();
    }
    std::atomic<void (*)()> also_{nullptr};
#if defined(_WIN32)
    handle_type handle_ = nullptr;
#else
    handle_type handle_ = -1;
#endif
#if defined(__APPLE__)
    int write_end_ = -1;  // macOS has no eventfd: the handle is a pipe's read end
#endif
};

}  // namespace bgi
