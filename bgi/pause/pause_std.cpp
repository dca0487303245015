// The pause where no platform source is written yet: the standard library's sleep, at
// whatever precision the platform gives it.
#include "bgi/pause/pause.h"

#include <chrono>
#include <thread>

namespace bgi {

void pause_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace bgi
