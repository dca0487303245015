// A read-only look at the core's state for tests, benchmarks and capture tools.
// Not part of the seam: the program itself never includes this.
#pragma once

#include <cstdint>

namespace bgi::inspect {

int active_page();
int visual_page();

// Page p's page_width * page_height colour indices, row by row; p must be 0..3. The calls
// recorded on the page are drawn into it first, so this is the page as it stands; a later
// drawing call is not in it until the next look. Call it, and read it, only on the thread
// that draws (the main thread of a test, a benchmark or the capture).
const std::uint8_t* page(int p);

// Page p as it stands, drawn into out under the page lock; safe beside the window thread.
void copy_page(int p, std::uint8_t* out);

}  // namespace bgi::inspect
