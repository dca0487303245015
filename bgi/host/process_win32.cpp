// The process facts of bgi/core/process.h that differ by platform, on Windows: the C runtime's
// descriptors 0, 1 and 2, and the name of the program's .exe.
#include "bgi/core/process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace bgi {
namespace {

// Whether descriptor fd leads somewhere: a file, a pipe, a console, the null device.
bool leads_somewhere(int fd)
{
    // -1: not open; -2: open but tied to no stream (a program started without one).
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1 || handle == -2)
        return false;
    // The runtime hands the handle out as an integer.
    const HANDLE h = reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
    SetLastError(NO_ERROR);
    return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// A windowed program has no console of its own. Started from cmd or PowerShell, it writes to
// theirs; from Explorer or the Start menu there is none. Attached once, for both descriptors
// that need it. (Access denied: this process has a console already, as Wine gives one.)
bool console_of_the_starter()
{
    static const bool attached =
        AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
    return attached;
}

}  // namespace

// A descriptor the program was started with stays as it is: a file or a pipe it was redirected
// to, as a test reads it. One it lacks gets, for output and error, the console of the program
// that started it if that has one, and the null device otherwise; input always gets the null
// device (the program reads nothing). In text mode, as the runtime opens them, so lines end
// with CR LF.
bool open_standard_descriptors()
{
    FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd) {
        if (leads_somewhere(fd))
            continue;
        const char* target = fd != 0 && console_of_the_starter() ? "CONOUT$" : "NUL";
        const int flags = fd == 0 ? _O_RDONLY : _O_WRONLY;
        int opened = ::_open(target, flags);
        if (opened < 0 && fd != 0) {
            target = "NUL";
            opened = ::_open(target, flags);
        }
        if (opened < 0)
            return false;
        if (opened != fd) {
            const int moved = ::_dup2(opened, fd);
            ::_close(opened);
            if (moved != 0)
                return false;
        }
        // The runtime's stream of a descriptor it found missing may name none (Wine's names
        // -2), and then writes nowhere: it is given the one just made. The universal runtime
        // hides the stream's fields; its freopen reassigns the stream.
        if (::_fileno(streams[fd]) == fd)
            continue;
#ifdef _UCRT
        if (std::freopen(target, fd == 0 ? "r" : "w", streams[fd]) == nullptr)
            return false;
#else
        streams[fd]->_file = fd;
#endif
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
