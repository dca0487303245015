// The null backend of the window thread: a window that is only memory. What it was asked to do
// and what a test scripted for its wait live here, under one lock, since the test's thread and
// the window thread both reach them.
#include "bgi/core/pages.h"
#include "bgi/null/window_null.h"
#include "bgi/window/waker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace bgi {
namespace {

// State shared by the test's thread and the window thread, every field guarded by m; it outlives
// any one backend, so a test can script it before a backend exists and read it after that backend
// is destroyed.
struct backend_state {
    std::mutex m;
    std::condition_variable changed;  // told of every change to seen
    null_window::backend_record seen;
    std::deque<window_event> script;
    std::chrono::nanoseconds period{16'666'667};
    std::string open_failure;
    waker* wake = nullptr;  // the one the backend waits on, while it lives
};

backend_state& state()
{
    static backend_state s;
    return s;
}

class null_backend final : public window_backend {
public:
    // Clearing wake under the lock keeps push_event from signalling a waker that no longer exists;
    // notifying lets an await_backend waiting for destroyed return.
    ~null_backend() override
    {
        backend_state& s = state();
        const std::lock_guard<std::mutex> hold(s.m);
        s.wake = nullptr;
        s.seen.destroyed = true;
        s.changed.notify_all();
    }

    // A scripted failure returns before opens is counted. period is copied into period_ here, so
    // refresh_period reads it without the lock.
    bool open(const window_request& request, std::string& why) override
    {
        backend_state& s = state();
        const std::lock_guard<std::mutex> hold(s.m);
        if (!s.open_failure.empty()) {
            why = s.open_failure;
            return false;
        }
        ++s.seen.opens;
        s.seen.caption = request.caption;
        s.seen.fallback_reachable = request.fallback_reachable;
        period_ = s.period;
        s.changed.notify_all();
        return true;
    }

    std::chrono::nanoseconds refresh_period() const override { return period_; }

    // A scripted event is returned at once. Otherwise the lock is dropped while blocking so that
    // push_event can take it and signal wake. The script is checked again after relocking, since
    // an event pushed during the wait is returned rather than reported as woken or timed out.
    window_event wait(waker& wake, std::chrono::nanoseconds timeout) override
    {
        backend_state& s = state();
        std::unique_lock<std::mutex> hold(s.m);
        s.wake = &wake;
        s.seen.timeout = timeout;
        if (s.script.empty()) {
            s.seen.waiting = true;
            s.changed.notify_all();
            hold.unlock();
            // push_event signals the wake, so a script that comes now ends this wait.
            const bool woken = wake.wait(timeout);
            hold.lock();
            s.seen.waiting = false;
            if (s.script.empty()) {
                ++(woken ? s.seen.woken : s.seen.timed_out);
                s.changed.notify_all();
                return {woken ? window_event::none : window_event::timeout, {}};
            }
        }
        window_event ev = std::move(s.script.front());
        s.script.pop_front();
        ++s.seen.scripted;
        s.changed.notify_all();
        return ev;
    }

    // Renders into the backend's own picture without the lock, then copies it into the record
    // under the lock; presents_ keeps this backend's count, so presents() needs no lock.
    bool present(recorded_page& page, std::string& /*why*/) override
    {
        picture_.resize(page_bytes);
        render(page, rgb_surface{picture_.data(), page_width, page_height, page_width});
        backend_state& s = state();
        const std::lock_guard<std::mutex> hold(s.m);
        s.seen.picture = picture_;
        presents_ = ++s.seen.presents;
        s.changed.notify_all();
        return true;
    }

    unsigned long long presents() const override { return presents_; }

private:
    std::chrono::nanoseconds period_{0};
    std::vector<std::uint32_t> picture_;
    unsigned long long presents_ = 0;
};

}  // namespace

bool null_reachable(std::string& /*why*/) { return true; }

std::unique_ptr<window_backend> make_null_backend() { return std::make_unique<null_backend>(); }

namespace null_window {

// Resets the record and drops pending events but keeps wake. open reads period and open_failure,
// so this must run before the backend opens to affect it.
void script_backend(std::chrono::nanoseconds period, const std::string& open_failure)
{
    backend_state& s = state();
    const std::lock_guard<std::mutex> hold(s.m);
    s.seen = backend_record{};
    s.script.clear();
    s.period = period;
    s.open_failure = open_failure;
}

// With no backend waiting yet, the event simply waits in the script for the next wait to find it.
void push_event(window_event ev)
{
    backend_state& s = state();
    const std::lock_guard<std::mutex> hold(s.m);
    s.script.push_back(std::move(ev));
    if (s.wake)
        s.wake->signal();
}

backend_record backend_seen()
{
    backend_state& s = state();
    const std::lock_guard<std::mutex> hold(s.m);
    return s.seen;
}

// done is checked under the lock at once and after each notify; false means limit passed with done
// never true.
bool await_backend(const std::function<bool(const backend_record&)>& done,
                   std::chrono::nanoseconds limit)
{
    backend_state& s = state();
    std::unique_lock<std::mutex> hold(s.m);
    return s.changed.wait_for(hold, limit, [&] { return done(s.seen); });
}

}  // namespace null_window

}  // namespace bgi
