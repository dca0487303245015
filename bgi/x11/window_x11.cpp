// The X11 backend: opens its own connection to the server DISPLAY names, makes the window with
// the properties a window manager and a dock look for, presents through x_image, and turns the
// server's events into the window thread's. Every call here is made on the window thread.
#include "bgi/x11/window_x11.h"

#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/window/one_line.h"
#include "bgi/window/poll_wait.h"
#include "bgi/window/waker.h"
#include "bgi/x11/x_connect.h"
#include "bgi/x11/x_icon.h"
#include "bgi/x11/x_image.h"
#include "bgi/x11/x_scale.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace bgi {
namespace {

// How long a server may take to answer the connection setup. A stopped or busy server that
// answers within it still gets its window.
constexpr std::chrono::seconds setup_limit{20};

// Xlib's handlers are process-wide; ours take the errors of our own connection and hand any
// other display's to the handler that was there before.
std::atomic<Display*> our_display{nullptr};
XErrorHandler errors_before = nullptr;
XIOErrorHandler io_errors_before = nullptr;
// The first protocol error on our connection, kept until the backend looks ("" if none): the
// error's name (BadDrawable) and the request it came on, by name where the error database has
// one.
char x_error[256];
char x_error_name[64];
char x_error_request[64];
bool connection_lost = false;
// Set while XOpenDisplay runs, when there is no display to tell ours by yet; and the display's
// name, for the message.
bool opening = false;
char display_name_now[128];
// Standard error as it was while XOpenDisplay has it written to a file of ours
// (standard_error_kept), else -1.
int standard_error_before = -1;
// A connection that broke is not closed (closing writes to it, which would fail inside Xlib
// again); it stays here, still reachable, until the process ends.
Display* lost_display = nullptr;
x_image* lost_image = nullptr;

int on_x_error(Display* display, XErrorEvent* e)
{
    if (display != our_display.load()) {
        return errors_before ? errors_before(display, e) : 0;
    }
    if (x_error[0] != '\0')
        return 0;
    char text[96] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    std::snprintf(x_error_name, sizeof x_error_name, "%.*s",
                  static_cast<int>(std::strcspn(text, " ")), text);
    // The database names core requests by number, extension requests by extension and minor
    // number ("MIT-SHM.3").
    char number[80];
    if (const char* extension = x_extension_named(e->request_code))
        std::snprintf(number, sizeof number, "%s.%d", extension, e->minor_code);
    else
        std::snprintf(number, sizeof number, "%d", e->request_code);
    x_error_request[0] = '\0';
    XGetErrorDatabaseText(display, "XRequest", number, "", x_error_request, sizeof x_error_request);
    if (x_error_request[0] == '\0')
        std::snprintf(x_error_request, sizeof x_error_request, "request %d.%d", e->request_code,
                      e->minor_code);
    std::snprintf(x_error, sizeof x_error, "X error %s on %s", text, x_error_request);
    return 0;
}

// The connection broke inside an Xlib call (a write that found the server gone, a read of its
// end). Xlib would print several lines and exit, and it does not survive a handler that
// returns (it unlocks the display twice), so the process ends here: one line, and the window
// thread's own end, as a start that failed would end too. Where the backend sees the end of
// the connection first (wait), it never gets here, and the window ends through the main thread.
int on_io_error(Display* display)
{
    if (!opening && display != our_display.load())
        return io_errors_before ? io_errors_before(display) : 0;
    if (standard_error_before >= 0)
        ::dup2(standard_error_before, 2);
    std::fprintf(stderr, "gfx: lost the connection to the X server at %s\n", display_name_now);
    end_from_window_thread(1);
    // The main thread is ending the process already: wait for it rather than let Xlib exit too.
    for (;;)
        ::pause();
}

// libxcb writes a server's refusal to standard error itself, raw, while XOpenDisplay connects.
// Standard error is a file of ours meanwhile (the main thread waits for the start then, and
// nothing else writes): what came there is the reason for our own line when the connect
// failed, and is passed on as it came when it did not. Where no descriptors are left for that,
// standard error stays as it was.
class standard_error_kept {
public:
    standard_error_kept()
    {
        kept_ = ::memfd_create("xcb's words", MFD_CLOEXEC);
        const int before = kept_ >= 0 ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
        standard_error_before = before;
        if (before >= 0 && ::dup2(kept_, 2) == 2)
            return;
        release();
    }
    ~standard_error_kept() { release(); }
    standard_error_kept(const standard_error_kept&) = delete;
    standard_error_kept& operator=(const standard_error_kept&) = delete;

    // Standard error back as it was; what was written meanwhile (at most some kilobytes).
    std::string restore()
    {
        std::string text;
        if (standard_error_before < 0)
            return text;
        ::dup2(standard_error_before, 2);
        char buf[4096];
        const ssize_t n = ::pread(kept_, buf, sizeof buf, 0);
        if (n > 0)
            text.assign(buf, static_cast<std::size_t>(n));
        release();
        return text;
    }

private:
    void release()
    {
        if (standard_error_before >= 0) {
            ::dup2(standard_error_before, 2);
            ::close(standard_error_before);
        }
        if (kept_ >= 0)
            ::close(kept_);
        standard_error_before = kept_ = -1;
    }
    int kept_ = -1;
};

// XOpenDisplay with standard error kept meanwhile: what libxcb wrote there in said, errno after
// it in open_errno.
Display* open_display(const char* name, std::string& said, int& open_errno)
{
    standard_error_kept kept;
    errno = 0;
    Display* display = XOpenDisplay(name);
    open_errno = errno;
    said = kept.restore();
    return display;
}

class x11_backend final : public window_backend {
public:
    ~x11_backend() override;
    bool open(const window_request& request, std::string& why) override;
    std::chrono::nanoseconds refresh_period() const override { return period_; }
    window_event wait(waker& wake, std::chrono::nanoseconds timeout) override;
    bool present(recorded_page& page, std::string& why) override;
    unsigned long long presents() const override { return presents_; }

private:
    bool make_window(const char* caption, std::string& why);
    void set_properties(const char* caption);
    void fix_size();
    void follow_scale(window_event& ev);
    bool rescale(std::string& why);
    std::chrono::nanoseconds measure_refresh() const;
    void draw(recorded_page& page);
    void handle_queued(window_event& ev);
    bool failed(window_event& ev);
    bool first_shown(std::string& why);
    bool synced(std::string& why);
    std::string failure() const;

    Display* display_ = nullptr;
    std::string name_;  // DISPLAY, for messages
    Window window_ = 0;
    bool window_gone_ = false;  // destroyed by another client
    Colormap colormap_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Atom wm_protocols_ = 0, wm_delete_window_ = 0, net_wm_ping_ = 0;
    // The desktop's scale: the window is the page times factor_, each page pixel a block of
    // factor_ x factor_; wanted_factor_ is what the settings say now, taken at the next present.
    x_desktop_scale desktop_scale_;
    int factor_ = 1;
    int wanted_factor_ = 1;
    std::unique_ptr<x_image> image_;
    std::vector<std::uint32_t> rgb_;  // the picture for a converting image (foreign byte order)
    recorded_page shown_;             // what the picture holds
    bool drawn_ = false;              // whether it holds shown_ yet
    std::chrono::nanoseconds period_{16'666'667};
    unsigned long long presents_ = 0;
    unsigned long flushed_before_ = 0;  // NextRequest when the requests were last flushed
    // Whether the window can be seen: mapped (not iconified, not unmapped by another client)
    // and not wholly covered. It starts seen until the server says otherwise.
    bool mapped_ = true;
    bool covered_ = false;
    bool seen_ = true;
};

x11_backend::~x11_backend()
{
    if (!display_)
        return;
    if (connection_lost) {
        lost_display = display_;
        lost_image = image_.release();  // its requests would go to the broken connection
    } else {
        image_.reset();
        if (window_ && !window_gone_)
            XDestroyWindow(display_, window_);
        if (colormap_)
            XFreeColormap(display_, colormap_);
        XCloseDisplay(display_);
    }
    our_display.store(nullptr);
    XSetErrorHandler(errors_before);
    XSetIOErrorHandler(io_errors_before);
}

bool x11_backend::open(const window_request& request, std::string& why)
{
    const char* name = std::getenv("DISPLAY");
    name_ = one_line_name(name ? name : "");
    int held = -1;
    if (!x_server_answers(name, setup_limit, held, why))
        return false;
    x_error[0] = '\0';
    connection_lost = false;
    std::snprintf(display_name_now, sizeof display_name_now, "%s", name_.c_str());
    io_errors_before = XSetIOErrorHandler(on_io_error);
    opening = true;
    std::string said;
    int open_errno = 0;
    display_ = open_display(name, said, open_errno);
    if (!display_ && !said.empty()) {
        // Refused while our own connection is held: a server with one client slot left gave
        // it to ours. Ours goes, and Xlib asks again once the server has seen it go.
        x_let_go(held, setup_limit);
        held = -1;
        display_ = open_display(name, said, open_errno);
    }
    opening = false;
    if (held >= 0)
        ::close(held);
    if (!display_) {
        XSetIOErrorHandler(io_errors_before);
        // Refused all the same (another client took the slot meanwhile, say): libxcb's words
        // are the server's reason.
        const std::string reason = one_line(said);
        if (!reason.empty())
            why = "the X server at " + name_ + " refused the connection: " + reason;
        else
            why = "cannot open the X display " + name_ +
                  (open_errno == EMFILE || open_errno == ENFILE ? ": too many open files" : "");
        return false;
    }
    if (!said.empty() && ::write(2, said.data(), said.size()) < 0) {
        // Not ours: passed on where it was going, or lost with standard error.
    }
    our_display.store(display_);
    errors_before = XSetErrorHandler(on_x_error);
    if (!make_window(request.caption, why))
        return false;
    period_ = measure_refresh();
    return synced(why);
}

// Waits until the server has handled every request so far; false, with why, if one failed or
// the connection broke meanwhile.
bool x11_backend::synced(std::string& why)
{
    XSync(display_, False);
    if (connection_lost) {
        why = "lost the connection to the X server at " + name_;
        return false;
    }
    if (x_error[0] != '\0' || window_gone_) {
        why = failure();
        return false;
    }
    return true;
}

// What ended the window, once an error or the window's end has come. A window another program
// destroyed (xdotool windowclose, xkill's kin) makes our next request on it fail: the user is
// told the cause, the failed request after it.
std::string x11_backend::failure() const
{
    XEvent e;
    const bool gone = window_gone_ || XCheckTypedWindowEvent(display_, window_, DestroyNotify, &e);
    if (!gone)
        return x_error;
    std::string line = "the window was destroyed by another program";
    if (x_error[0] != '\0')
        line += std::string(" (") + x_error_name + " on " + x_error_request + ")";
    return line;
}

// A TrueColor visual of the screen DISPLAY names: its default one where that will do, else the
// deepest other one the screen has. The 16 colours need at least 5 bits a channel to stay apart,
// and a pixel must say its colour by itself, through the visual's masks.
bool x11_backend::make_window(const char* caption, std::string& why)
{
    const int screen = DefaultScreen(display_);
    visual_ = DefaultVisual(display_, screen);
    depth_ = DefaultDepth(display_, screen);
    if (visual_->c_class != TrueColor || depth_ < 15) {
        const int default_class = visual_->c_class;
        const int default_depth = depth_;
        visual_ = nullptr;
        for (const int depth : {24, 30, 16, 15}) {
            XVisualInfo info{};
            if (XMatchVisualInfo(display_, screen, depth, TrueColor, &info)) {
                visual_ = info.visual;
                depth_ = depth;
                break;
            }
        }
        if (!visual_) {
            why = "cannot show the window: depth " + std::to_string(default_depth) + " " +
                  visual_class_name(default_class) + " visuals are not supported";
            return false;
        }
    }
    const Window root = RootWindow(display_, screen);
    // The window opens at the screen's corner, so the monitor there is the one it must fit.
    desktop_scale_.watch(display_, screen);
    factor_ = wanted_factor_ = desktop_scale_.factor(0, 0);
    XSetWindowAttributes a{};
    // No background: the server does not clear what is uncovered before we repaint it.
    a.background_pixmap = None;
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | StructureNotifyMask | VisibilityChangeMask;
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask;
    if (visual_ != DefaultVisual(display_, screen)) {
        colormap_ = XCreateColormap(display_, root, visual_, AllocNone);
        a.colormap = colormap_;
        mask |= CWColormap;
    }
    window_ = XCreateWindow(display_, root, 0, 0, static_cast<unsigned>(page_width * factor_),
                            static_cast<unsigned>(page_height * factor_), 0, depth_, InputOutput,
                            visual_, mask, &a);
    set_properties(caption);
    image_ = std::make_unique<x_image>();
    std::string image_why;
    if (!image_->open(display_, window_, page_width, page_height, factor_, image_why)) {
        why = "cannot show the window: " + image_why;
        return false;
    }
    if (!image_->direct())
        rgb_.assign(page_bytes, 0);
    return true;
}

void x11_backend::set_properties(const char* caption)
{
    const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME",
                           "UTF8_STRING",  "_NET_WM_PID",      "_NET_WM_ICON"};
    Atom atoms[7] = {};
    XInternAtoms(display_, const_cast<char**>(names), 7, False, atoms);
    wm_protocols_ = atoms[0];
    wm_delete_window_ = atoms[1];
    net_wm_ping_ = atoms[2];

    // The caption: WM_NAME for every window manager, _NET_WM_NAME in UTF-8 for the newer ones.
    const auto* text = reinterpret_cast<const unsigned char*>(caption);
    const int length = static_cast<int>(std::strlen(caption));
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, text, length);
    XChangeProperty(display_, window_, atoms[3], atoms[4], 8, PropModeReplace, text, length);

    fix_size();
    if (XWMHints* hints = XAllocWMHints()) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(display_, window_, hints);
        XFree(hints);
    }
    // The class a dock matches with the desktop entry's StartupWMClass.
    XClassHint class_hint{const_cast<char*>("snowfall"), const_cast<char*>("Snowfall")};
    XSetClassHint(display_, window_, &class_hint);

    // Who the window belongs to, so a window manager can end an unresponsive one.
    char host[256] = "";
    if (::gethostname(host, sizeof host - 1) == 0) {
        XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host),
                        static_cast<int>(std::strlen(host)));
    }
    const long pid = ::getpid();
    XChangeProperty(display_, window_, atoms[5], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);

    // The close button as a message, and pings answered so desktops never call us unresponsive.
    Atom protocols[] = {wm_delete_window_, net_wm_ping_};
    XSetWMProtocols(display_, window_, protocols, 2);

    // The desktop entry's flake; format 32 properties are longs in Xlib, whatever their width.
    std::vector<long> icon;
    for (int i = 0; i < x_icon_count; ++i) {
        const x_icon_size& s = x_icons[i];
        icon.push_back(s.size);
        icon.push_back(s.size);
        for (int p = 0; p < s.size * s.size; ++p)
            icon.push_back(static_cast<long>(s.argb[p]));
    }
    XChangeProperty(display_, window_, atoms[6], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
}

// A fixed size, the page times the factor, with the outer corner at the screen's corner.
void x11_backend::fix_size()
{
    XSizeHints* size = XAllocSizeHints();
    if (!size)
        return;
    size->flags = PPosition | PMinSize | PMaxSize | PWinGravity;
    size->x = size->y = 0;
    size->min_width = size->max_width = page_width * factor_;
    size->min_height = size->max_height = page_height * factor_;
    size->win_gravity = NorthWestGravity;
    XSetWMNormalHints(display_, window_, size);
    XFree(size);
}

// After a change of the desktop's settings: the factor they say now for the monitor the window
// is on, and a repaint when it differs, which brings the window to it (present), also while
// the program sleeps.
void x11_backend::follow_scale(window_event& ev)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, RootWindow(display_, DefaultScreen(display_)), 0, 0,
                          &x, &y, &child);
    wanted_factor_ = desktop_scale_.factor(x, y);
    if (wanted_factor_ != factor_)
        ev.add(window_event::repaint);
}

// The window at the wanted factor: its size, and an image of that size (the old one goes; the
// server has its requests in order, so it reads the last put before the detach).
bool x11_backend::rescale(std::string& why)
{
    factor_ = wanted_factor_;
    fix_size();
    XResizeWindow(display_, window_, static_cast<unsigned>(page_width * factor_),
                  static_cast<unsigned>(page_height * factor_));
    image_.reset();
    image_ = std::make_unique<x_image>();
    if (!image_->open(display_, window_, page_width, page_height, factor_, why)) {
        why = "cannot show the window: " + why;
        return false;
    }
    drawn_ = false;
    return true;
}

// The refresh rate of the first active output, where RandR says it; else the common 60 Hz.
std::chrono::nanoseconds x11_backend::measure_refresh() const
{
    double hz = 0;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(display_, &event_base, &error_base)) {
        XRRScreenResources* res =
            XRRGetScreenResourcesCurrent(display_, RootWindow(display_, DefaultScreen(display_)));
        for (int c = 0; res && c < res->ncrtc && hz <= 0; ++c) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, res->crtcs[c]);
            if (!crtc)
                continue;
            for (int m = 0; crtc->mode != None && m < res->nmode; ++m) {
                const XRRModeInfo& mode = res->modes[m];
                if (mode.id == crtc->mode && mode.hTotal && mode.vTotal)
                    hz = static_cast<double>(mode.dotClock) /
                         (static_cast<double>(mode.hTotal) * mode.vTotal);
            }
            XRRFreeCrtcInfo(crtc);
        }
        if (res)
            XRRFreeScreenResources(res);
    }
    if (!(hz >= 10 && hz <= 1000))
        hz = 60;
    return std::chrono::nanoseconds(static_cast<long long>(1e9 / hz));
}

// Brings the picture to page: only what changed when it holds shown_, whole otherwise, in the
// image's own pixels where it can, else in 0x00RRGGBB for a converting put. Then page is what
// the picture holds, taken rather than copied.
void x11_backend::draw(recorded_page& page)
{
    if (image_->direct() && image_->bits() == 16) {
        const surface16 out{image_->pixels16(), page_width, page_height, image_->stride()};
        if (drawn_)
            redraw(shown_, page, out, image_->colours16());
        else
            render(page, out, image_->colours16());
    } else if (image_->direct()) {
        const rgb_surface out{image_->pixels32(), page_width, page_height, image_->stride()};
        if (drawn_)
            redraw(shown_, page, out, image_->colours32());
        else
            render(page, out, image_->colours32());
    } else {
        const rgb_surface out{rgb_.data(), page_width, page_height, page_width};
        if (drawn_)
            redraw(shown_, page, out);
        else
            render(page, out);
    }
    std::swap(page, shown_);
    drawn_ = true;
}

bool x11_backend::present(recorded_page& page, std::string& why)
{
    if (wanted_factor_ != factor_ && !rescale(why))
        return false;
    if (presents_ == 0) {
        // The window is not mapped yet, so a picture put now would not be kept: one pixel puts
        // the image and the window to the test, and the Expose that follows the map brings the
        // page. Drawing a whole page first would only touch a fresh image's memory for nothing.
        image_->put_part(1, 1);
        ++presents_;
        return first_shown(why);
    }
    if (image_->direct()) {
        image_->wait_until_read();
        draw(page);
        image_->put();
    } else {
        draw(page);
        image_->put(rgb_.data(), page_width);
    }
    flushed_before_ = NextRequest(display_);
    ++presents_;
    return true;
}

// After the first put: the errors of the window's making and of that put have arrived once the
// server has answered; then the window is mapped.
bool x11_backend::first_shown(std::string& why)
{
    if (!synced(why))
        return false;
    // Shown only now that it can show something: a server lost from here on ends a window that
    // was up, not a start.
    XMapWindow(display_, window_);
    XFlush(display_);
    return true;
}

// Handles what Xlib has queued. Keys and clicks are not asked for, so none come.
void x11_backend::handle_queued(window_event& ev)
{
    const int completion = image_ ? image_->completion_type() : -1;
    bool mapped = mapped_, covered = covered_;
    bool settings_changed = false;
    while (!connection_lost && XEventsQueued(display_, QueuedAlready) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == completion)
            continue;  // Xlib has noted how far the server got; nothing else to do
        settings_changed = desktop_scale_.changed_by(e) || settings_changed;
        switch (e.type) {
        case Expose:
            if (e.xexpose.count == 0)
                ev.add(window_event::repaint);
            break;
        case MapNotify:
            mapped = true;
            ev.add(window_event::repaint);
            break;
        case UnmapNotify: mapped = false; break;
        case VisibilityNotify: covered = e.xvisibility.state == VisibilityFullyObscured; break;
        case DestroyNotify:
            if (e.xdestroywindow.window == window_)
                window_gone_ = true;
            break;
        case ClientMessage:
            if (e.xclient.message_type != wm_protocols_ || e.xclient.format != 32)
                break;
            if (static_cast<Atom>(e.xclient.data.l[0]) == wm_delete_window_) {
                ev.add(window_event::close);
            } else if (static_cast<Atom>(e.xclient.data.l[0]) == net_wm_ping_) {
                XEvent pong = e;
                pong.xclient.window = RootWindow(display_, DefaultScreen(display_));
                XSendEvent(display_, pong.xclient.window, False,
                           SubstructureNotifyMask | SubstructureRedirectMask, &pong);
            }
            break;
        default: break;
        }
    }
    // Nobody sees frames drawn meanwhile, so the program waits in delay until the window can be
    // seen again; shown again, it gets a repaint from the map or the expose that comes with it.
    if (settings_changed && !connection_lost)
        follow_scale(ev);
    mapped_ = mapped;
    covered_ = covered;
    if ((mapped_ && !covered_) != seen_) {
        seen_ = !seen_;
        set_window_visible(seen_);
    }
}

bool x11_backend::failed(window_event& ev)
{
    if (connection_lost)
        ev.fail("lost the connection to the X server at " + name_);
    else if (x_error[0] != '\0' || window_gone_)
        ev.fail(failure());
    else
        return false;
    return true;
}

window_event x11_backend::wait(waker& wake, std::chrono::nanoseconds timeout)
{
    window_event ev;
    if (failed(ev))
        return ev;
    // Events read along with a reply are in the queue already: handle them before sleeping.
    if (XEventsQueued(display_, QueuedAlready) > 0) {
        handle_queued(ev);
        failed(ev);
        return ev;
    }
    // XFlush also tries a read, a system call even when the server sent nothing, so it is made
    // only when requests were made since the last flush (a put flushes its own).
    if (NextRequest(display_) != flushed_before_) {
        XFlush(display_);
        flushed_before_ = NextRequest(display_);
    }
    // With a timeout a present is due when it passes, so what the server sends meanwhile (the
    // last put's completion above all) waits for it: one wake-up a present, and a close or a
    // ping handled at most a refresh later. Then a look that does not sleep takes it all in.
    poll_outcome r;
    if (timeout.count() >= 0) {
        if (wake.wait(timeout))
            return ev;
        ev.what = window_event::timeout;
        pollfd fd{ConnectionNumber(display_), static_cast<short>(POLLIN | POLLRDHUP), 0};
        if (::poll(&fd, 1, 0) <= 0)
            return ev;
        r.readable = (fd.revents & POLLIN) != 0;
        r.hangup = (fd.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
    } else {
        r = poll_wait(ConnectionNumber(display_), false, wake, timeout);
        if (r.timed_out) {
            ev.what = window_event::timeout;
            return ev;
        }
    }
    // The end of the connection is seen here, before Xlib would read it and call the IO error
    // handler: the window then ends through the main thread, like any other event.
    if (r.hangup) {
        // Whatever the server sent before it went is still worth a look; then its end.
        char c;
        const ssize_t n = ::recv(ConnectionNumber(display_), &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            connection_lost = true;
            failed(ev);
            return ev;
        }
    }
    if (r.readable || r.hangup)
        XEventsQueued(display_, QueuedAfterReading);
    handle_queued(ev);
    failed(ev);
    return ev;
}

}  // namespace

bool x11_reachable(std::string& why)
{
    const char* name = std::getenv("DISPLAY");
    if (name && *name)
        return true;
    why = "DISPLAY is not set";
    return false;
}

std::unique_ptr<window_backend> make_x11_backend() { return std::make_unique<x11_backend>(); }

}  // namespace bgi
