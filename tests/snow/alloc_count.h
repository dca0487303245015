// Heap traffic counters for the snow tests; alloc_count.cpp replaces the global operator new
// and delete in this test program only. Counts only between start() and stop().
#pragma once

namespace alloc_count {

struct counts {
    long news = 0;
    long deletes = 0;
};

void start();
counts stop();

}  // namespace alloc_count
