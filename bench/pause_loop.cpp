// The yardstick for the Windows build's frame rate (bench/program_speed_wine.sh): a loop that
// does nothing but pause 5 ms per pass, through the same pause as the frame loop's delay.
#include "bgi/pause/pause.h"

int main()
{
    for (;;)
        bgi::pause_ms(5);
}
