// The process facts of bgi/core/process.h that differ by platform, on Linux (and any POSIX
// system with glibc's program_invocation_short_name) and macOS.
#include "bgi/core/process.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace bgi {

bool open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is fd itself, since those below it are open by now.
        const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd < 0)
            return false;
        if (null_fd != fd) {
            const int moved = ::dup2(null_fd, fd);
            ::close(null_fd);
            if (moved != fd)
                return false;
        }
    }
    return true;
}

#if defined(__APPLE__)
// macOS has no program_invocation_short_name; getprogname is the same name.
const char* program_name() { return getprogname(); }
#else
const char* program_name() { return program_invocation_short_name; }
#endif

}  // namespace bgi
