// Starting AppKit's application, in Objective-C rather than Objective-C++: GNUstep reports a
// failed start (no X server) by raising, and GNU g++'s Objective-C++ cannot catch what the
// Objective-C runtime throws (its C++ unwinder crashes on it), while GNU gcc's Objective-C can.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Makes the shared application and finishes its launch; 1 if it did, else 0 with why (size n)
// holding AppKit's reason. Main thread only.
int bgi_start_application(char* why, size_t n);

#ifdef __cplusplus
}
#endif
