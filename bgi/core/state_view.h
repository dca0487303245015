// A read-only look at the core's state for tests, benchmarks and capture tools.
// Not part of the seam: the program itself never includes this.
#pragma once

#include <cstdint>

namespace bgi::inspect {

int active_page();
int visual_page();

// Page p's page_width * page_height colour indices, row by row; p must be 0..3. Read it only
// while no other thread draws (the main thread of a test or benchmark).
const std::uint8_t* page(int p);

// Copies page p under the page lock; safe beside the window thread.
void copy_page(int p, std::uint8_t* out);

}  // namespace bgi::inspect
