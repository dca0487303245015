// The seam to the graphics platform: the BGI calls the program makes, and nothing else.
// Each executable links exactly one implementation of it: our layer in bgi/, or the
// recording double in tests/support. No virtual dispatch; the linker picks.
// The names are BGI's own, the ones the program was written against: they stay as they are.
//
// Every call comes from one thread, the program's main thread. Page numbers are 0..3.
//
// Closing the window ends the process: at the program's next graphics call (other than
// graphresult), which closes the window and runs exit with status 0, or 1 when the window's
// display is lost. A program that makes no further call is ended by the window itself after a
// moment, without running destructors. An exit the program makes itself while the window is
// open is the only exit that runs.
#pragma once

// initgraph's driver argument: let the graphics system choose the hardware.
constexpr int DETECT = 0;
// graphresult() when the last operation worked.
constexpr int grOk = 0;
// closegraph's selector for every graphics window.
constexpr int ALL_WINDOWS = -2;

// Opens the 640 x 480 window captioned "Windows BGI" (DETECT, or VGA with VGAHI), all pages
// black, page 0 active and visual, drawing white; fills in the driver and mode found. On
// failure both are left as they were and graphresult reports a negative code.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
// The status the last initgraph or refused call left (grOk if none), reset to grOk by reading.
int graphresult();
// Closes the window: any selector closes it, and a second call does nothing.
void closegraph(int wid = ALL_WINDOWS);

// The largest column and row: 639 and 479.
int getmaxx();
int getmaxy();

// The page drawn on, and the page shown (switched at once, never shown half drawn). A page
// number outside 0..3 changes nothing, and graphresult then reports an error.
void setactivepage(int page);
void setvisualpage(int page);
// The active page, all black.
void clearviewport();

// White on the active page, clipped to it; any int coordinates. Both end points included.
void line(int x1, int y1, int x2, int y2);
// Outline from stangle counter-clockwise to endangle, in degrees from 3 o'clock, each taken
// modulo 360: equal angles draw nothing, angles a non-zero multiple of 360 apart the whole
// circle. Radius 0 is the centre pixel alone, a negative radius nothing.
void arc(int x, int y, int stangle, int endangle, int radius);

// Sleeps ms milliseconds while the window stays painted and closable; ms <= 0 returns at once.
void delay(int ms);
