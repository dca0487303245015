// Kept in its own file: with the replacement visible next to callers, g++ 12 warns
// (-Wmismatched-new-delete) about the malloc/free inside it.
#include "tests/snow/alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
bool counting = false;
alloc_count::counts seen;
}  // namespace

void alloc_count::start()
{
    seen = {};
    counting = true;
}

alloc_count::counts alloc_count::stop()
{
    counting = false;
    return seen;
}

void* operator new(std::size_t n)
{
    if (counting)
        ++seen.news;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    if (counting && p)
        ++seen.deletes;
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
