// The Win32 backend: a fixed-size window of its own class, the page blitted from a 32-bit DIB,
// and the window's messages turned into the window thread's events. The program is per-monitor
// DPI aware (its manifest): on a scaled display the window is the page times a whole factor,
// each page pixel a square block, rather than a picture Windows stretches with a filter.
// Every call here is made on the window thread, which owns the window and so receives its
// messages.
#include "bgi/win32/window_win32.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/win32/resource_ids.h"
#include "bgi/window/waker.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bgi {
namespace {

const wchar_t* const class_name = L"snowfall BGI window";
// A fixed-size window: a caption with the system menu (close, Alt+F4) and minimise, but no
// sizing border and no maximise box.
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The outer size whose client area is the page times scale, with the frame of a display at dpi.
SIZE outer_size(int scale, UINT dpi)
{
    RECT r{0, 0, page_width * scale, page_height * scale};
    AdjustWindowRectExForDpi(&r, window_style, FALSE, 0, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

// The page's whole factor for window on a display at dpi: the largest its scale allows (150 %
// gives 1, since the next step, 2, would make the window a third larger than the user's scale
// asks), and smaller while the window would not fit its monitor's work area. Below 200 % it
// asks the system nothing, so a window at 100 % starts exactly as it always did.
int scale_for(UINT dpi, HWND window)
{
    int scale = std::max(1, static_cast<int>(dpi / USER_DEFAULT_SCREEN_DPI));
    if (scale == 1)
        return 1;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info))
        return scale;
    const LONG width = info.rcWork.right - info.rcWork.left;
    const LONG height = info.rcWork.bottom - info.rcWork.top;
    while (scale > 1 && (outer_size(scale, dpi).cx > width || outer_size(scale, dpi).cy > height))
        --scale;
    return scale;
}

// What failed, and the system's reason when it gave one, as one clause.
std::string system_error(const char* what)
{
    const DWORD code = GetLastError();
    char text[256] = "";
    if (code != 0) {
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text, nullptr);
    }
    std::string reason(text);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    std::string out = std::string(what) + " failed";
    if (code != 0 && reason.empty())
        out += ": error " + std::to_string(code);
    else if (code != 0)
        out += ": " + reason + " (error " + std::to_string(code) + ")";
    return out;
}

// A service, or any process on a window station without a screen, can create windows that
// nobody will ever see; an invisible window is a failure here, not a success.
bool desktop_visible()
{
    USEROBJECTFLAGS flags{};
    DWORD size = 0;
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   &size))
        return true;  // cannot tell: let window creation decide
    return flags.dwFlags & WSF_VISIBLE;
}

std::wstring widen(const char* utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.pop_back();  // the terminator
    return out;
}

// A timer for the wait's timeout, or null where the system has no high-resolution one (before
// Windows 10 1803). A plain wait's timeout wakes at the 15.6 ms tick and would miss most
// refreshes at 60 Hz.
HANDLE make_timer()
{
    constexpr DWORD high_resolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    return CreateWaitableTimerExW(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
}

class win32_backend;

// The window procedure runs on the thread that made the window, so it finds its backend here,
// without a pointer stored in the window.
thread_local win32_backend* this_threads_backend = nullptr;

class win32_backend final : public window_backend {
public:
    ~win32_backend() override;
    bool open(const window_request& request, std::string& why) override;
    std::chrono::nanoseconds refresh_period() const override { return period_; }
    window_event wait(waker& wake, std::chrono::nanoseconds timeout) override;
    bool present(recorded_page& page, std::string& why) override;
    unsigned long long presents() const override { return presents_; }

    LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    rgb_surface picture() { return {rgb_.data(), page_width, page_height, page_width}; }
    void blit(HDC dc) const;
    bool pump();
    void follow_dpi(UINT dpi, const RECT* suggested);

    HINSTANCE instance_ = nullptr;
    bool registered_ = false;
    HWND window_ = nullptr;
    HANDLE timer_ = nullptr;
    std::chrono::nanoseconds period_{16'666'667};
    // The picture: the last page shown, as a 32-bit top-down DIB. The palette holds 0x00RRGGBB,
    // which in memory is a BI_RGB DIB's blue, green, red, unused byte order, so the core's raster
    // draws straight into it.
    std::vector<std::uint32_t> rgb_;
    BITMAPINFO info_{};
    int scale_ = 1;  // each page pixel is a scale_ x scale_ block of the client area
    recorded_page shown_;
    bool close_asked_ = false;
    unsigned long long presents_ = 0;
};

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (win32_backend* b = this_threads_backend)
        return b->on_message(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

win32_backend::~win32_backend()
{
    if (window_)
        DestroyWindow(window_);
    if (registered_)
        UnregisterClassW(class_name, instance_);
    if (timer_)
        CloseHandle(timer_);
    if (this_threads_backend == this)
        this_threads_backend = nullptr;
}

bool win32_backend::open(const window_request& request, std::string& why)
{
    instance_ = GetModuleHandleW(nullptr);
    if (!desktop_visible()) {
        why = "no visible desktop to open the window on";
        return false;
    }
    this_threads_backend = this;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance_;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // The program's own icon at the sizes the system asks for; none (a program built without
    // the resource) leaves Windows' default.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(SNOWFALL_ICON), IMAGE_ICON,
                                             0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(SNOWFALL_ICON),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.lpszClassName = class_name;
    if (!RegisterClassExW(&wc)) {
        why = system_error("RegisterClassExW");
        return false;
    }
    registered_ = true;

    rgb_.assign(page_bytes, 0);
    info_.bmiHeader.biSize = sizeof info_.bmiHeader;
    info_.bmiHeader.biWidth = page_width;
    info_.bmiHeader.biHeight = -page_height;  // negative: top-down, row 0 first as in a page
    info_.bmiHeader.biPlanes = 1;
    info_.bmiHeader.biBitCount = 32;
    info_.bmiHeader.biCompression = BI_RGB;

    // The outer size that gives a page_width x page_height client area; the outer corner goes
    // to the screen's corner.
    RECT outer{0, 0, page_width, page_height};
    AdjustWindowRectEx(&outer, window_style, FALSE, 0);
    // A program without the icon leaves LoadImageW's error behind (1812), and Wine's
    // CreateWindowExW can fail without a reason of its own: the line must not name that one.
    SetLastError(0);
    window_ = CreateWindowExW(0, class_name, widen(request.caption).c_str(), window_style, 0, 0,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              instance_, nullptr);
    if (!window_) {
        why = system_error("CreateWindowExW");
        return false;
    }
    // Made at 100 %; on a scaled display it takes its size there before it is shown.
    const UINT dpi = GetDpiForWindow(window_);
    if (scale_for(dpi, window_) != 1)
        follow_dpi(dpi, nullptr);
    int hz = 0;
    if (HDC dc = GetDC(window_)) {
        hz = GetDeviceCaps(dc, VREFRESH);
        ReleaseDC(window_, dc);
    }
    if (hz <= 1)
        hz = 60;  // 0 and 1 mean the hardware's default rate: assume the common one
    period_ = std::chrono::nanoseconds(1'000'000'000LL / hz);
    timer_ = make_timer();
    ShowWindow(window_, SW_SHOW);
    return true;
}

void win32_backend::blit(HDC dc) const
{
    if (scale_ == 1) {
        SetDIBitsToDevice(dc, 0, 0, page_width, page_height, 0, 0, 0, page_height, rgb_.data(),
                          &info_, DIB_RGB_COLORS);
        return;
    }
    // Each pixel repeated into its block: COLORONCOLOR drops or repeats pixels, it never blends.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, page_width * scale_, page_height * scale_, 0, 0, page_width,
                  page_height, rgb_.data(), &info_, DIB_RGB_COLORS, SRCCOPY);
}

// Takes the factor of a display at dpi (the window's monitor's) and the size it gives; at the
// suggested rectangle's corner when Windows gives one (the window moved to another monitor).
void win32_backend::follow_dpi(UINT dpi, const RECT* suggested)
{
    scale_ = scale_for(dpi, window_);
    const SIZE size = outer_size(scale_, dpi);
    RECT now{};
    GetWindowRect(window_, &now);
    const RECT& at = suggested != nullptr ? *suggested : now;
    SetWindowPos(window_, nullptr, at.left, at.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, FALSE);
}

// Brings the picture from the page shown to page, only what changed, and draws it.
bool win32_backend::present(recorded_page& page, std::string& /*why*/)
{
    if (presents_ == 0)
        render(page, picture());
    else
        redraw(shown_, page, picture());
    std::swap(page, shown_);  // what the picture holds now, taken rather than copied
    if (HDC dc = GetDC(window_)) {
        blit(dc);
        ReleaseDC(window_, dc);
    }
    GdiFlush();  // now, not whenever GDI's batch fills
    ++presents_;
    return true;
}

LRESULT win32_backend::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers the whole client area: erasing first would only flicker
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(window, &ps)) {
            blit(dc);
            EndPaint(window, &ps);
            ++presents_;
        }
        return 0;
    }
    case WM_GETDPISCALEDSIZE: {
        // Asked before a move to a monitor of another scale: our size there, not the size scaled
        // in proportion that Windows would otherwise suggest.
        const UINT dpi = static_cast<UINT>(wparam);
        // The message's parameter is the address of the size to fill in.
        *reinterpret_cast<SIZE*>(lparam) =  // NOLINT(performance-no-int-to-ptr)
            outer_size(scale_for(dpi, window), dpi);
        return TRUE;
    }
    case WM_DPICHANGED:
        // The parameter is the address of the rectangle Windows suggests.
        follow_dpi(HIWORD(wparam),
                   reinterpret_cast<const RECT*>(lparam));  // NOLINT(performance-no-int-to-ptr)
        return 0;
    case WM_SIZE:
        // Minimised, nobody sees the frames: the program waits in delay until the window is
        // restored, which WM_PAINT repaints.
        if (wparam == SIZE_MINIMIZED)
            set_window_visible(false);
        else if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)
            set_window_visible(true);
        break;
    case WM_CLOSE:  // the close button, Alt+F4, the system menu, WM_DELETE_WINDOW under Wine
        close_asked_ = true;
        return 0;
    default: break;  // keys and clicks change nothing
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Dispatches everything queued; whether anything was.
bool win32_backend::pump()
{
    bool any = false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        any = true;
    }
    return any;
}

window_event win32_backend::wait(waker& wake, std::chrono::nanoseconds timeout)
{
    bool woken = pump();
    if (!woken) {
        HANDLE handles[2] = {wake.handle(), timer_};
        DWORD count = 1;
        DWORD ms = INFINITE;
        if (timeout.count() >= 0) {
            LARGE_INTEGER due;
            due.QuadPart = -(timeout.count() / 100 + 1);  // relative, in 100 ns units
            if (timer_ && SetWaitableTimerEx(timer_, &due, 0, nullptr, nullptr, nullptr, 0))
                count = 2;
            else
                ms = static_cast<DWORD>(timeout.count() / 1'000'000 + 1);
        }
        const DWORD r =
            MsgWaitForMultipleObjectsEx(count, handles, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        woken = r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + count;
        if (r == WAIT_OBJECT_0 + count)
            pump();
    }
    if (close_asked_) {
        close_asked_ = false;
        return {window_event::close, {}};
    }
    return {woken ? window_event::none : window_event::timeout, {}};
}

}  // namespace

bool win32_reachable(std::string& /*why*/) { return true; }

std::unique_ptr<window_backend> make_win32_backend() { return std::make_unique<win32_backend>(); }

}  // namespace bgi
