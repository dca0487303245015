// The seam to the graphics platform: the BGI calls the program makes, and nothing else.
// Each executable links exactly one implementation of it: our layer in bgi/, or the
// recording double in tests/support. No virtual dispatch; the linker picks.
#pragma once

// initgraph's driver argument: let the graphics system choose the hardware.
constexpr int DETECT = 0;
// graphresult() when the last operation worked.
constexpr int grOk = 0;
// closegraph's selector for every graphics window.
constexpr int ALL_WINDOWS = -2;

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();
void closegraph(int wid = ALL_WINDOWS);

int getmaxx();
int getmaxy();

void setactivepage(int page);
void setvisualpage(int page);
void clearviewport();

void line(int x1, int y1, int x2, int y2);
void arc(int x, int y, int stangle, int endangle, int radius);

void delay(int ms);
