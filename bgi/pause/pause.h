// The pause behind delay(): the one piece of the core's work that needs the platform. Each
// platform has its own source beside this header; bgi/pause/CMakeLists.txt picks it.
#pragma once

namespace bgi {

// Suspends the calling thread for at least ms milliseconds from the call, as precisely as
// the platform allows; returns at once when ms <= 0. A web page has no thread to suspend: there
// the pauses keep the program's pace on a clock of its own (pause_emscripten.cpp).
void pause_ms(int ms);

}  // namespace bgi
