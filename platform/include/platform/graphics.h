// The drawing, keyboard, time and console services that the rest of stickwalk calls.
// Everything the program knows of the machine is declared here; the back end behind
// these calls (a window, or the trace used by tests and tools) is chosen by whoever
// installs a device (see device.h).
#pragma once

#include <cstdint>

namespace platform {

// Palette indices used by the program.
inline constexpr int black = 0;
inline constexpr int lightgray = 7;
inline constexpr int white = 15;

// Driver and mode numbers written back by initgraph.
inline constexpr int detect = 0;
inline constexpr int vga = 9;
inline constexpr int vgahi = 2;  // 640x480, 16 colours

// Graphics. Coordinates and radii are 16-bit signed values; anything off the screen
// is clipped. A call made while graphics are not initialised writes the library's
// error text to standard output and ends the program with status 255.
void initgraph(int* driver, int* mode, const char* path);
void setlinestyle(int style, unsigned pattern, int thickness);
void setfillstyle(int pattern, int color);
void setcolor(int color);
void line(int x1, int y1, int x2, int y2);
void circle(int x, int y, int radius);
void arc(int x, int y, int start_angle, int end_angle, int radius);
void closegraph();

// Keyboard: getch waits for a key and takes it (an extended key gives 0, then its
// scan code); kbhit tells whether a key is waiting, without waiting or taking it.
int getch();
int kbhit();

// Time: waits the given number of seconds by the clock.
void sleep(unsigned seconds);

}  // namespace platform
