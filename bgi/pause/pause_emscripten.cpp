// The pause in a web page: the program's loop hands the browser its thread back. Nothing in
// a page may block, so the sleep unwinds the program's stack to the browser's event loop
// (ASYNCIFY) and rewinds it when the timer fires; meanwhile the page presents and the
// browser does the rest of its work. Only the calls on the way from main to here are
// instrumented for that (the list in bgi/web/CMakeLists.txt).
#include "bgi/pause/pause.h"

#include <emscripten.h>

#include <cstdint>

namespace {

std::uint32_t sleeps = 0;

// The JavaScript below is kept as written: clang-format would split its operators.
// clang-format off
EM_JS(int, page_hidden, (), { return typeof document !== 'undefined' && document.hidden ? 1 : 0; });

// While the page is hidden nobody sees the frames, so a pause lasts until it is shown again:
// the browser's timers would otherwise go on waking the program for nothing. The animation then
// goes on from where it was.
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
    emscripten_sleep(static_cast<unsigned>(ms));
    if (page_hidden())
        wait_until_shown();
}

}  // namespace bgi

// The pauses taken so far, one a turn of the program's loop: for measurements in the page.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t bgi_web_sleeps() { return sleeps; }
