// The window side of the BGI layer on plain Win32 (user32 + gdi32): one window thread makes
// every window call, shows the core's visual page and handles the close button. The core
// reaches this file only through bgi/core/window_port.h, and this file the core only through
// bgi/core/core_port.h.
#include "bgi/win32/window_win32.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/core/process.h"
#include "bgi/core/window_port.h"
#include "bgi/win32/resource_ids.h"

#include <windows.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace bgi {
namespace {

using steady = std::chrono::steady_clock;

enum class start_state { starting, ready, failed };

// Shared between the main thread (window_open, window_changed, window_close) and the window
// thread. state is guarded by m; wake is made before the thread starts and closed after it ends.
struct window_thread {
    std::mutex m;
    std::condition_variable started;  // wakes window_open once the window is up or has failed
    start_state state = start_state::starting;
    // An auto-reset event: a change to show, or a stop. A SetEvent that comes while the window
    // thread is busy stays set, so the next wait returns at once and nothing is lost.
    HANDLE wake = nullptr;
    std::atomic<bool> stop{false};
    // Set by window_changed; cleared by the window thread only before it waits for a change,
    // and then before it reads the serial, so a change made after that read is never lost.
    // Every access is sequentially consistent, as the serial's are (bgi/core/core_port.h).
    std::atomic<bool> changed{false};
    std::wstring caption;
    std::thread thread;
};

// The open window, if any. Touched by the main thread only. A plain pointer on purpose: when
// the window thread ends the process, exit's destructors must not meet a joinable std::thread
// or a mutex that thread still holds, so nothing here has a destructor that runs at exit.
window_thread* current = nullptr;

std::atomic<std::uint64_t> present_count{0};

const wchar_t* const class_name = L"snowfall BGI window";
// A fixed-size window: a caption with the system menu (close, Alt+F4) and minimise, but no
// sizing border and no maximise box.
constexpr DWORD window_style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// What the window procedure needs, on the window thread only.
struct view {
    // The picture: the last page shown, as a 32-bit top-down DIB. palette holds 0x00RRGGBB,
    // which in memory is a BI_RGB DIB's blue, green, red, unused byte order, so the core's
    // raster draws straight into it.
    std::vector<std::uint32_t> rgb;
    BITMAPINFO info{};
    // What rgb shows, and the visual page as copied for the coming present.
    recorded_page shown;
    recorded_page next;
    steady::time_point ready_at;
};

// The window thread's view. The window procedure runs on the thread that made the window, so
// it finds its view here, without a pointer stored in the window.
thread_local view* this_threads_view = nullptr;

void report(window_thread& w, start_state s)
{
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.state = s;
    }
    w.started.notify_all();
}

// One line on stderr: what failed, and the system's reason when it gave one.
void report_error(const char* what)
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
    if (code == 0) {
        std::fprintf(stderr, "gfx: %s failed\n", what);
    } else if (reason.empty()) {
        std::fprintf(stderr, "gfx: %s failed: error %lu\n", what, code);
    } else {
        std::fprintf(stderr, "gfx: %s failed: %s (error %lu)\n", what, reason.c_str(), code);
    }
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

std::chrono::nanoseconds refresh_period(HWND window)
{
    int hz = 0;
    if (HDC dc = GetDC(window)) {
        hz = GetDeviceCaps(dc, VREFRESH);
        ReleaseDC(window, dc);
    }
    if (hz <= 1)
        hz = 60;  // 0 and 1 mean the hardware's default rate: assume the common one
    return std::chrono::nanoseconds(1'000'000'000LL / hz);
}

rgb_surface picture(view& v) { return {v.rgb.data(), page_width, page_height, page_width}; }

void blit(HDC dc, const view& v)
{
    SetDIBitsToDevice(dc, 0, 0, page_width, page_height, 0, 0, 0, page_height, v.rgb.data(),
                      &v.info, DIB_RGB_COLORS);
}

// Brings the picture from the page shown to the copied visual page (next), only what changed,
// and draws it. A whole page each time: it was copied out in one locked step, so a present
// never mixes two pages. No page lock is held here.
void show(HWND window, view& v)
{
    redraw(v.shown, v.next, picture(v));
    std::swap(v.shown, v.next);
    if (HDC dc = GetDC(window)) {
        blit(dc, v);
        ReleaseDC(window, dc);
    }
    GdiFlush();  // now, not whenever GDI's batch fills
    present_count.fetch_add(1, std::memory_order_relaxed);
}

// The window is on screen before initgraph has returned, so a close can arrive before the
// program has checked graphresult and printed its start-up line. Such a close waits until the
// core sees the program's next graphics call, or until start_up_limit has passed should a
// program never make one; later closes act at once.
constexpr std::chrono::seconds start_up_limit{1};

// The user closed the window: the program ends here, with status 0. The core freezes the main
// thread's graphics calls before exit runs, whatever it is doing.
[[noreturn]] void close_window(steady::time_point ready_at)
{
    while (!start_up_done() && steady::now() < ready_at + start_up_limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    end_process(0);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    view* v = this_threads_view;
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers the whole client area: erasing first would only flicker
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(window, &ps)) {
            if (v)
                blit(dc, *v);
            EndPaint(window, &ps);
            present_count.fetch_add(1, std::memory_order_relaxed);
        }
        return 0;
    }
    case WM_CLOSE:  // the close button, Alt+F4, the system menu, WM_DELETE_WINDOW under Wine
        close_window(v ? v->ready_at : steady::now());
    default: break;  // keys and clicks change nothing
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A timer for the next present, or null where the system has no high-resolution one (before
// Windows 10 1803). A plain timer, like a wait's timeout, wakes at the 15.6 ms tick and would
// miss most refreshes at 60 Hz.
HANDLE make_present_timer()
{
    constexpr DWORD high_resolution = 0x2;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    return CreateWaitableTimerExW(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
}

// Waits for a message or a wake-up, and with a present due, at most until it is.
void wait(HANDLE wake, HANDLE timer, bool present_due, steady::duration until_present)
{
    HANDLE handles[2] = {wake, timer};
    DWORD count = 1;
    DWORD timeout = INFINITE;
    if (present_due) {
        const long long ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(until_present).count();
        LARGE_INTEGER due;
        due.QuadPart = -(ns / 100 + 1);  // relative, in 100 ns units
        if (timer && SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0)) {
            count = 2;
        } else {
            timeout = static_cast<DWORD>(ns / 1'000'000 + 1);
        }
    }
    MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void serve(window_thread& w)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!desktop_visible()) {
        std::fputs("gfx: no visible desktop to open the window on\n", stderr);
        report(w, start_state::failed);
        return;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's own icon at the sizes the system asks for; none (a program built without
    // the resource) leaves Windows' default.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(SNOWFALL_ICON), IMAGE_ICON,
                                             0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(SNOWFALL_ICON),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = class_name;
    if (!RegisterClassExW(&wc)) {
        report_error("RegisterClassExW");
        report(w, start_state::failed);
        return;
    }

    view v;
    this_threads_view = &v;
    v.rgb.assign(static_cast<std::size_t>(page_width) * page_height, 0);
    v.info.bmiHeader.biSize = sizeof v.info.bmiHeader;
    v.info.bmiHeader.biWidth = page_width;
    v.info.bmiHeader.biHeight = -page_height;  // negative: top-down, row 0 first as in a page
    v.info.bmiHeader.biPlanes = 1;
    v.info.bmiHeader.biBitCount = 32;
    v.info.bmiHeader.biCompression = BI_RGB;

    // The outer size that gives a page_width x page_height client area; the outer corner goes
    // to the screen's corner.
    RECT outer{0, 0, page_width, page_height};
    AdjustWindowRectEx(&outer, window_style, FALSE, 0);
    HWND window = CreateWindowExW(0, class_name, w.caption.c_str(), window_style, 0, 0,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) {
        report_error("CreateWindowExW");
        UnregisterClassW(class_name, instance);
        report(w, start_state::failed);
        return;
    }

    const auto period = refresh_period(window);
    HANDLE timer = make_present_timer();

    w.changed.store(false);
    std::uint64_t shown = copy_visual_page(v.shown);
    render(v.shown, picture(v));
    v.ready_at = steady::now();
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);  // paints the first page now, through WM_PAINT
    auto next_present = steady::now() + period;
    report(w, start_state::ready);

    for (;;) {
        // Dispatch everything queued, also when no page arrives, so the window stays painted and
        // closable. WM_PAINT repaints from the last page shown.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (w.stop.load())
            break;

        // While a present is due anyway, further changes need not wake this thread: the flag stays
        // set and window_changed returns at once, so a program flipping faster than the refresh
        // costs no wake-up per flip. Before waiting for a change, clear it and then read the serial
        // again, so a change made after that read is never lost.
        bool dirty = visual_serial() != shown;
        if (!dirty) {
            w.changed.store(false, std::memory_order_seq_cst);
            dirty = visual_serial() != shown;
        }
        const auto now = steady::now();
        if (dirty && now >= next_present) {
            shown = copy_visual_page(v.next);  // under the core's page lock, briefly
            show(window, v);
            // Keep to the refresh cadence: a present that came late does not push the next one
            // back, yet two never fall into one refresh interval.
            next_present += period;
            if (next_present <= now)
                next_present = now + period;
            continue;
        }
        // Unlike SDL's event queue, a message wakes this wait, so with nothing to show it needs no
        // timeout to keep the window responsive.
        wait(w.wake, timer, dirty, next_present - now);
    }

    DestroyWindow(window);
    UnregisterClassW(class_name, instance);
    if (timer)
        CloseHandle(timer);
}

}  // namespace

bool window_open(const char* caption)
{
    assert(!current && "window_open twice without window_close");
    // As on Linux: a closed standard descriptor is opened on the null device, so that the
    // program's output goes nowhere rather than failing, and nothing the layer opens becomes it.
    if (!open_standard_descriptors()) {
        std::fputs("gfx: a standard descriptor is closed and NUL cannot be opened\n", stderr);
        return false;
    }
    auto* w = new window_thread;
    w->caption = widen(caption ? caption : "");
    w->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!w->wake) {
        report_error("CreateEventW");
        delete w;
        return false;
    }
    try {
        // Every window call is made on this thread: a window belongs to the thread that created it,
        // and only that thread receives its messages.
        w->thread = std::thread(serve, std::ref(*w));
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "gfx: cannot start the window thread: %s\n", e.what());
        CloseHandle(w->wake);
        delete w;
        return false;
    }
    start_state state;
    {
        std::unique_lock<std::mutex> lock(w->m);
        w->started.wait(lock, [&] { return w->state != start_state::starting; });
        state = w->state;
    }
    if (state == start_state::failed) {
        w->thread.join();
        CloseHandle(w->wake);
        delete w;
        return false;
    }
    current = w;
    return true;
}

void window_changed()
{
    window_thread* w = current;
    if (!w)
        return;
    // Only the first change since the window thread last looked needs to wake it.
    if (w->changed.exchange(true, std::memory_order_seq_cst))
        return;
    SetEvent(w->wake);
}

void window_close()
{
    window_thread* w = current;
    if (!w)
        return;
    w->stop.store(true);
    SetEvent(w->wake);
    w->thread.join();
    CloseHandle(w->wake);
    current = nullptr;
    delete w;
}

std::uint64_t window_presents() { return present_count.load(std::memory_order_relaxed); }

}  // namespace bgi
