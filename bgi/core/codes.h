// Driver, mode and status numbers of our BGI layer, beyond the few the seam header names.
#pragma once

namespace bgi {

// What initgraph reports in *graphdriver and *graphmode: VGA, high resolution (640 x 480).
constexpr int driver_vga = 9;
constexpr int mode_vga_hi = 2;

// graphresult() codes besides grOk.
constexpr int gr_not_detected = -2;    // the window could not be opened
constexpr int gr_invalid_driver = -4;  // initgraph asked for a driver other than DETECT or VGA
constexpr int gr_invalid_mode = -10;   // VGA with a mode other than high resolution
constexpr int gr_error = -11;          // a call with an argument out of range (a page number)

}  // namespace bgi
