// The pause in a web page. Nothing in a page may block, and a browser timer for every 5 ms
// pause costs the page more than the program's own work, so the pauses run on a clock of the
// program's own: each one moves that clock on by the turn's real work and its own time, and
// returns at once while the clock is behind real time. Once it is ahead, the program's stack
// unwinds to the browser (ASYNCIFY) until the next refresh, which rewinds it; meanwhile the
// page presents and the browser does the rest of its work. So the turns come a few a refresh
// at the pace the pauses give, with one wake-up a refresh. Only the calls on the way from main
// to here are instrumented for that (the list in bgi/web/CMakeLists.txt).
#include "bgi/pause/pause.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>

namespace {

// The most the program's clock may lag real time, in ms: after a refresh that came late (a
// slow machine, a long garbage collection, a browser that slowed its refreshes) the turns
// catch up, but a longer gap (the page stalled, its refreshes stopped) is given up rather
// than made up in a burst of turns. Longer than a refresh at any rate a browser runs at.
constexpr double most_behind_ms = 100.0;
// The most real time one refresh gives the program's turns before the browser gets the thread
// back, in ms: on a machine too slow for its turns the rest waits for the next refresh, and the
// page keeps presenting and answering.
constexpr double turns_per_refresh_ms = 8.0;

std::uint32_t sleeps = 0;
bool started = false;
double clock_ms = 0;    // the program's own clock: where its current pause ends
double resumed_ms = 0;  // real time when the program last got the thread back from a pause
double refresh_ms = 0;  // real time of the refresh that gave it the thread

// The JavaScript below is kept as written: clang-format would split its operators.
// clang-format off
EM_JS(int, page_hidden, (), { return typeof document !== 'undefined' && document.hidden ? 1 : 0; });

// Until the next refresh, in the window's frame callback when it has one (bgi/web/window_web.js),
// after the presents asked for the same refresh.
EM_ASYNC_JS(void, wait_for_refresh, (), {
    await new Promise((resolve) => {
        const refresh = Module['bgiRefresh'];
        if (refresh)
            refresh(resolve);
        else
            requestAnimationFrame(() => resolve());
    });
});

// While the page is hidden nobody sees the frames, so the program waits until it is shown
// again (a browser gives a hidden page no refreshes anyway). The animation then goes on from
// where it was.
EM_ASYNC_JS(void, wait_until_shown, (), {
    await new Promise((resolve) => {
        const shown = () => {
            if (document.hidden)
                return;
            document.removeEventListener('visibilitychange', shown);
            resolve();
        };
        document.addEventListener('visibilitychange', shown);
        shown();
    });
});
// clang-format on

}  // namespace

namespace bgi {

void pause_ms(int ms)
{
    if (ms <= 0)
        return;
    ++sleeps;
    double now = emscripten_get_now();
    if (!started) {
        started = true;
        clock_ms = resumed_ms = refresh_ms = now;
    }
    // The turn's own work, then the pause.
    clock_ms += now - resumed_ms + ms;
    for (;;) {
        if (page_hidden() != 0) {
            wait_until_shown();
            now = emscripten_get_now();
            // Nobody saw the time in between: none of it is made up.
            clock_ms = std::max(clock_ms, now);
            refresh_ms = now;
        } else if (clock_ms <= now && now - refresh_ms < turns_per_refresh_ms) {
            break;
        } else {
            wait_for_refresh();
            now = emscripten_get_now();
            refresh_ms = now;
            clock_ms = std::max(clock_ms, now - most_behind_ms);
        }
    }
    resumed_ms = now;
}

}  // namespace bgi

// The pauses taken so far, one a turn of the program's loop: for measurements in the page.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t bgi_web_sleeps() { return sleeps; }
