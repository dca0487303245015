// The process facts of bgi/core/process.h that differ by platform, on Windows: the C runtime's
// descriptors 0, 1 and 2, and the name of the program's .exe.
#include "bgi/core/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

namespace bgi {

bool open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // -1: not open; -2: open but tied to no stream (a program started without one).
        const intptr_t handle = ::_get_osfhandle(fd);
        if (handle != -1 && handle != -2)
            continue;
        const int null_fd = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (null_fd < 0)
            return false;
        if (null_fd != fd) {
            const int moved = ::_dup2(null_fd, fd);
            ::_close(null_fd);
            if (moved != 0)
                return false;
        }
    }
    return true;
}

const char* program_name()
{
    static char name[MAX_PATH] = "snowfall";
    static const bool found = [] {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        if (n == 0 || n >= sizeof path)
            return false;
        const char* base = path;
        for (DWORD i = 0; i < n; ++i)
            if (path[i] == '\\' || path[i] == '/')
                base = path + i + 1;
        std::size_t i = 0;
        for (; base[i] != '\0' && i + 1 < sizeof name; ++i)
            name[i] = base[i];
        name[i] = '\0';
        const std::size_t length = std::strlen(name);
        if (length > 4 && _stricmp(name + length - 4, ".exe") == 0)
            name[length - 4] = '\0';
        return true;
    }();
    (void)found;
    return name;
}

}  // namespace bgi
