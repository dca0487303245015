// The ids of the .exe's resources that the window side loads; dist/windows/snowfall.rc.in puts
// them in the program. Plain defines: the resource compiler reads this too.
#pragma once

// The program's icon: the .exe's own (Explorer shows the first icon group), the window
// class's (title bar, taskbar, Alt+Tab) and the Start-menu shortcut's.
#define SNOWFALL_ICON 1
