// The window thread's wake on Windows: an auto-reset event, which the Win32 backend waits on
// beside its messages.
#include "bgi/window/waker.h"

#include <windows.h>

namespace bgi {

waker::~waker()
{
    if (handle_)
        CloseHandle(handle_);
}

bool waker::open(std::string& why)
{
    handle_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!handle_) {
        why = "cannot make the window thread's wake: error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

void waker::signal()
{
    SetEvent(handle_);
    run_also();
}

void waker::clear() { ResetEvent(handle_); }

bool waker::wait(std::chrono::nanoseconds timeout)
{
    const DWORD ms =
        timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count() / 1'000'000 + 1);
    return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0;
}

}  // namespace bgi
