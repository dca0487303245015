// The layer's side of the process: standard output's state. No window system here; what
// differs by platform (the standard descriptors, the program's name) is in bgi/host.
#include "bgi/core/process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace bgi {

namespace {

// The reason standard output first failed, as seen by note_standard_output; 0 if not seen.
std::atomic<int> stdout_errno{0};

bool stdout_in_error() { return std::ferror(stdout) != 0 || !std::cout.good(); }

}  // namespace

void note_standard_output()
{
    const int reason = errno;
    if (stdout_in_error() && stdout_errno.load(std::memory_order_relaxed) == 0)
        stdout_errno.store(reason, std::memory_order_relaxed);
}

bool standard_output_failed(int& errnum)
{
    errno = 0;
    const bool flush_failed = std::fflush(stdout) != 0;
    const int flush_errno = errno;
    std::cout.flush();
    if (!flush_failed && !stdout_in_error())
        return false;
    errnum = flush_failed && flush_errno != 0 ? flush_errno
                                              : stdout_errno.load(std::memory_order_relaxed);
    return true;
}

void report_standard_output_error(int errnum)
{
    if (errnum != 0)
        std::fprintf(stderr, "%s: write error on standard output: %s\n", program_name(),
                     std::strerror(errnum));
    else
        std::fprintf(stderr, "%s: write error on standard output\n", program_name());
}

}  // namespace bgi
