// The null window side of the port. No thread: window_open succeeds at once (unless
// told to fail) and window_changed only counts, so benchmarks measure the core alone.
#include "bgi/null/window_null.h"

#include "bgi/core/window_port.h"

namespace bgi {

namespace {

null_window::record the_record;
bool fail_next = false;

}  // namespace

bool window_open(const char* caption)
{
    if (fail_next) {
        fail_next = false;
        ++the_record.failed_opens;
        return false;
    }
    ++the_record.opens;
    the_record.open = true;
    the_record.caption = caption;
    return true;
}

void window_changed() { ++the_record.changes; }

void window_close()
{
    ++the_record.closes;
    the_record.open = false;
}

namespace null_window {

const record& seen() { return the_record; }

void reset()
{
    the_record = record{};
    fail_next = false;
}

void fail_next_open() { fail_next = true; }

}  // namespace null_window

}  // namespace bgi
