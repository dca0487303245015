// The yardstick for the program's frame rate: a loop that does nothing but sleep 5 ms per
// pass, as the frame loop's pause does. bench/program_speed.sh runs it beside snowfall.
#include <chrono>
#include <thread>

int main()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
