// The window thread's present cadence: when the next present may go out. Pure state over the
// times it is given, so a test can drive it with a clock of its own.
#pragma once

#include "bgi/window/backend.h"

#include <algorithm>
#include <chrono>

namespace bgi {

// When the next present may go out. Paced by the thread: once a refresh period, a present
// that came late not pushing the next one back, yet two never falling into one period; a wait
// that ran out counts as the refresh having come, so a clock that stands still neither stops
// the window nor makes it spin. Paced by the window system (a zero period): once the backend's
// wait has said ready since the last present.
class cadence {
public:
    using time_point = std::chrono::steady_clock::time_point;

    cadence(std::chrono::nanoseconds period, time_point now) : period_(period), next_(now + period)
    {}
    // Whether only the backend's word can make a present due: then a change to show need not
    // wake the thread, which reads the serial when that word comes.
    bool held() const { return !paced() && !ready_; }
    bool due(time_point now) const { return paced() ? timed_out_ || now >= next_ : ready_; }
    // Whether the next present is due already, as after presents slower than a refresh.
    bool late(time_point now) const { return paced() && now >= next_; }
    // How long to wait: until the next refresh when there is something to show, else for the
    // window system or the wake alone.
    std::chrono::nanoseconds timeout(bool dirty, time_point now) const
    {
        if (!dirty || !paced())
            return std::chrono::nanoseconds{-1};
        return std::max(std::chrono::nanoseconds::zero(),
                        std::chrono::duration_cast<std::chrono::nanoseconds>(next_ - now));
    }
    void presented(time_point now)
    {
        timed_out_ = ready_ = false;
        next_ += period_;
        if (next_ <= now)
            next_ = now + period_;
    }
    void waited(window_event::kind k)
    {
        timed_out_ = k == window_event::timeout;
        ready_ = ready_ || k == window_event::ready;
    }

private:
    bool paced() const { return period_.count() > 0; }

    std::chrono::nanoseconds period_;
    time_point next_;
    bool timed_out_ = false;
    bool ready_ = false;
};

}  // namespace bgi
