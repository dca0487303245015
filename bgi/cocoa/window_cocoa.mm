// The AppKit backend. Every call here is made on the process's main thread, where AppKit wants
// its windows and its events, except the wake's post (post_wake), which the program's thread
// makes. No ARC and no @autoreleasepool (GNU gcc's Objective-C has neither): each entry from
// the serve loop makes and drains a pool of its own.
#include "bgi/cocoa/window_cocoa.h"

#include "bgi/cocoa/app_start.h"
#include "bgi/core/core_port.h"
#include "bgi/core/pages.h"
#include "bgi/window/waker.h"

#import <AppKit/AppKit.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The names the two AppKits share: GNUstep 0.29 has the window's new style names but only the
// old event ones, which Apple's SDK deprecates (a warning, an error here).
#if defined(GNUSTEP)
constexpr NSEventType wake_event_type = NSApplicationDefined;
constexpr NSUInteger any_event = NSAnyEventMask;
#else
constexpr NSEventType wake_event_type = NSEventTypeApplicationDefined;
constexpr NSEventMask any_event = NSEventMaskAny;
#endif
// The wake's subtype, among application-defined events: none other is posted.
constexpr short wake_subtype = 0x5346;  // "SF"

// What the window's delegate saw since the backend last looked. Main thread only.
@interface BGIWindowState : NSObject {
@public
    BOOL close_asked;
    BOOL changed;  // miniaturized, shown again, occluded, or moved to a screen of another scale
}
@end

@implementation BGIWindowState
- (BOOL)windowShouldClose:(id)sender
{
    (void)sender;
    close_asked = YES;
    return NO;  // the process ends instead, through the serve loop
}
- (void)windowDidMiniaturize:(NSNotification*)n
{
    (void)n;
    changed = YES;
}
- (void)windowDidDeminiaturize:(NSNotification*)n
{
    (void)n;
    changed = YES;
}
- (void)windowDidChangeOcclusionState:(NSNotification*)n
{
    (void)n;
    changed = YES;
}
- (void)windowDidChangeBackingProperties:(NSNotification*)n
{
    (void)n;
    changed = YES;
}
@end

// The page's pixels as the view shows them: 640 x 480 points, each pixel one point, which a
// screen of backing scale N shows as an N x N block, unfiltered.
@interface BGIPageView : NSView {
@public
    std::uint32_t* pixels;  // page_width * page_height, R G B A in memory
}
@end

@implementation BGIPageView
- (BOOL)isOpaque
{
    return YES;
}
- (void)drawRect:(NSRect)dirty
{
    (void)dirty;
    unsigned char* planes[1] = {reinterpret_cast<unsigned char*>(pixels)};
    NSBitmapImageRep* rep = [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:planes
                                                                    pixelsWide:bgi::page_width
                                                                    pixelsHigh:bgi::page_height
                                                                 bitsPerSample:8
                                                               samplesPerPixel:4
                                                                      hasAlpha:YES
                                                                      isPlanar:NO
                                                                colorSpaceName:NSDeviceRGBColorSpace
                                                                   bytesPerRow:bgi::page_width * 4
                                                                  bitsPerPixel:32];
    NSGraphicsContext* context = [NSGraphicsContext currentContext];
    [context setImageInterpolation:NSImageInterpolationNone];
    [rep drawInRect:[self bounds]];
    [rep release];
}
@end

// Runs on the main thread, from the run loop inside the backend's wait: turns a wake into an
// event, which ends that wait's nextEventMatchingMask.
@interface BGIWaker : NSObject
- (void)postWake;
@end

@implementation BGIWaker
- (void)postWake
{
    NSEvent* e = [NSEvent otherEventWithType:wake_event_type
                                    location:NSMakePoint(0, 0)
                               modifierFlags:0
                                   timestamp:0
                                windowNumber:0
                                     context:nil
                                     subtype:wake_subtype
                                       data1:0
                                       data2:0];
    [NSApp postEvent:e atStart:NO];
}
@end

// Does nothing: detached once, so that AppKit knows the process has threads before the
// program's thread first calls in (Apple asks this of programs that use POSIX threads).
@interface BGINothing : NSObject
+ (void)nothing:(id)unused;
@end

@implementation BGINothing
+ (void)nothing:(id)unused
{
    (void)unused;
}
@end

#if defined(GNUSTEP)
// GNUstep's AppKit draws on X through Xlib, whose handler for a lost connection is the
// process's own: Xlib's, which prints lines of its own and exits. Declared here rather than
// taken from Xlib's headers, which belong to bgi/x11 alone; the one call is made as GNUstep's
// application starts.
extern "C" {
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name
using x_io_handler = int (*)(_XDisplay*);
x_io_handler XSetIOErrorHandler(x_io_handler handler);
}
#endif

namespace bgi {

namespace {

#if defined(GNUSTEP)
char lost_display[256] = "";

// The X server went away under GNUstep: one line and the process's end, as the X11 backend
// ends it (bgi/x11/window_x11.cpp): Xlib does not survive a handler that returns.
int on_lost_x_server(_XDisplay* /*display*/)
{
    std::fprintf(stderr, "gfx: lost the connection to the X server at %s\n", lost_display);
    end_from_window_thread(1);
    for (;;)
        ::pause();
}
#endif

// GNUstep writes its complaints through NSLog (no X server, a missing font, a daemon it could
// not start): to standard error, where only our one gfx: line may go. They are kept instead, the
// last one for the failure's line. Apple's NSLog has no such hook; its AppKit says nothing on
// the way here.
std::mutex log_lock;
std::string last_log;

#if defined(GNUSTEP)
void keep_log(NSString* message)
{
    std::lock_guard<std::mutex> hold(log_lock);
    const char* text = [message UTF8String];
    last_log = text ? text : "";
    while (!last_log.empty() && (last_log.back() == '\n' || last_log.back() == ' '))
        last_log.pop_back();
}
#endif

// The one object the wakes go to; made on the main thread, never freed.
BGIWaker* waker_object = nil;

// On the program's thread: has the main thread post the wake event. performSelectorOnMainThread
// is safe from any thread with both AppKits; GNUstep's event queue is not, so the event itself
// is posted on the main thread.
void post_wake()
{
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
#if defined(GNUSTEP)
    // A thread GNUstep did not make; once is enough, later calls do nothing.
    GSRegisterCurrentThread();
#endif
    [waker_object performSelectorOnMainThread:@selector(postWake) withObject:nil waitUntilDone:NO];
    [pool drain];
}

// GNUstep's application catches SIGINT and SIGTERM (so a kill no longer ends the program)
// and ignores SIGPIPE and SIGQUIT for the whole process as it starts. The program keeps the
// actions it had: they are put back (SIGCHLD excepted, which GNUstep needs for the daemons it
// starts). The serving thread keeps SIGPIPE blocked on itself alone (thread_host.h).
class kept_signals {
public:
    kept_signals()
    {
        for (int s = 1; s < NSIG; ++s)
            kept_[s] = ::sigaction(s, nullptr, &was_[s]) == 0;
    }
    ~kept_signals()
    {
        for (int s = 1; s < NSIG; ++s) {
            if (kept_[s] && s != SIGCHLD && s != SIGKILL && s != SIGSTOP)
                ::sigaction(s, &was_[s], nullptr);
        }
    }
    kept_signals(const kept_signals&) = delete;
    kept_signals& operator=(const kept_signals&) = delete;

private:
    struct sigaction was_[NSIG] = {};
    bool kept_[NSIG] = {};
};

// Makes the application once: on GNUstep this connects to the X server, and fails by raising.
bool start_application(std::string& why)
{
    static bool started = false;
    if (started)
        return true;
#if defined(GNUSTEP)
    _NSLog_printf_handler = keep_log;
#endif
    [NSThread detachNewThreadSelector:@selector(nothing:)
                             toTarget:[BGINothing class]
                           withObject:nil];
    char reason[512] = "";
    {
        const kept_signals signals;
        if (!bgi_start_application(reason, sizeof reason)) {
            why = std::string("cannot start AppKit: ") + reason;
            return false;
        }
    }
    waker_object = [[BGIWaker alloc] init];
#if defined(GNUSTEP)
    const char* display = std::getenv("DISPLAY");
    std::snprintf(lost_display, sizeof lost_display, "%s", display ? display : "");
    XSetIOErrorHandler(on_lost_x_server);
#endif
    if (!NSApp || ![NSScreen mainScreen]) {
        std::lock_guard<std::mutex> hold(log_lock);
        why = "cannot start AppKit: no screen" + (last_log.empty() ? "" : " (" + last_log + ")");
        return false;
    }
    started = true;
    return true;
}

class cocoa_backend final : public window_backend {
public:
    cocoa_backend()
    {
        // R, G, B, A in memory: the bitmap's layout, so nothing is converted after drawing.
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = palette[i];
            const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c >> 16),
                                          static_cast<std::uint8_t>(c >> 8),
                                          static_cast<std::uint8_t>(c), 0xFF};
            std::memcpy(&colours_[static_cast<std::size_t>(i)], rgba, 4);
        }
        std::fill(pixels_.begin(), pixels_.end(), colours_[0]);
    }

    ~cocoa_backend() override
    {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        if (window_) {
            [window_ setDelegate:nil];
            [window_ orderOut:nil];
            [window_ close];  // released when closed (releasedWhenClosed, the default)
        }
        [view_ release];
        [state_ release];
        [pool drain];
    }

    bool open(const window_request& request, std::string& why) override
    {
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        const bool ok = open_window(request, why);
        [pool drain];
        return ok;
    }

    std::chrono::nanoseconds refresh_period() const override { return period_; }

    window_event wait(waker& wake, std::chrono::nanoseconds timeout) override
    {
        wake.also_on_signal(post_wake);
        NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
        window_event ev;
        // A wake signalled before the hook above was set posted no event: the handle says so.
        pollfd fd{wake.handle(), POLLIN, 0};
        const bool woken = ::poll(&fd, 1, 0) > 0;
        NSDate* until =
            woken || timeout.count() == 0 ? [NSDate distantPast]
            : timeout.count() < 0
                ? [NSDate distantFuture]
                : [NSDate dateWithTimeIntervalSinceNow:static_cast<double>(timeout.count()) / 1e9];
        bool any = woken;
        for (;;) {
            NSEvent* e = [NSApp nextEventMatchingMask:any_event
                                            untilDate:until
                                               inMode:NSDefaultRunLoopMode
                                              dequeue:YES];
            if (!e)
                break;
            any = true;
            if ([e type] != wake_event_type || [e subtype] != wake_subtype)
                [NSApp sendEvent:e];
            // Everything that came is handled, without waiting again.
            until = [NSDate distantPast];
        }
        if (woken || any)
            wake.clear();
        // The lightest kind, so set rather than added (an event starts as none).
        if (!any && timeout.count() >= 0)
            ev.what = window_event::timeout;
        if (state_->changed) {
            state_->changed = NO;
            const bool seen = can_be_seen();
            if (seen != seen_) {
                seen_ = seen;
                set_window_visible(seen);
                if (seen)
                    ev.add(window_event::repaint);
            }
        }
        if (state_->close_asked)
            ev.add(window_event::close);
        [pool drain];
        return ev;
    }

    bool present(recorded_page& page, std::string& /*why*/) override
    {
        const rgb_surface out{pixels_.data(), page_width, page_height, page_width};
        if (first_)
            render(page, out, colours_.data());
        else
            redraw(shown_, page, out, colours_.data());
        std::swap(page, shown_);
        first_ = false;
        ++presents_;
        // Nothing drawn while nobody can see it; the view draws the page when shown again.
        if (seen_) {
            NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
            [view_ display];
            [pool drain];
        }
        return true;
    }

    unsigned long long presents() const override { return presents_; }

private:
    bool open_window(const window_request& request, std::string& why)
    {
        if (!start_application(why))
            return false;
        NSScreen* screen = [NSScreen mainScreen];
        const NSRect content = NSMakeRect(0, 0, page_width, page_height);
        const NSUInteger style =
            NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
        window_ = [[NSWindow alloc] initWithContentRect:content
                                              styleMask:style
                                                backing:NSBackingStoreBuffered
                                                  defer:NO];
        if (!window_) {
            why = "AppKit refused the window";
            return false;
        }
        state_ = [[BGIWindowState alloc] init];
        view_ = [[BGIPageView alloc] initWithFrame:content];
        view_->pixels = pixels_.data();
        [window_ setContentView:view_];
        [window_ setDelegate:state_];
        NSString* title = [NSString stringWithUTF8String:request.caption ? request.caption : ""];
        [window_ setTitle:title ? title : @""];
        // The outer corner at the top left of the screen's visible frame (below a menu bar);
        // AppKit's screen counts up from its bottom.
        const NSRect visible = [screen visibleFrame];
        [window_ setFrameTopLeftPoint:NSMakePoint(NSMinX(visible), NSMaxY(visible))];
        [window_ makeKeyAndOrderFront:nil];
        // A screen that says how fast it refreshes (macOS 12 on); 60 Hz otherwise.
        double hz = 60;
        const SEL max_fps = @selector(maximumFramesPerSecond);
        if ([screen respondsToSelector:max_fps]) {
            // Through a function of no arguments, which any function pointer may be cast to.
            const auto call = reinterpret_cast<NSInteger (*)(id, SEL)>(
                reinterpret_cast<void (*)()>([screen methodForSelector:max_fps]));
            const NSInteger fps = call(screen, max_fps);
            if (fps > 0)
                hz = static_cast<double>(fps);
        }
        period_ = std::chrono::nanoseconds(static_cast<long long>(std::llround(1e9 / hz)));
        return true;
    }

    // Not miniaturized, and where AppKit says so (macOS 10.9 on), not wholly covered.
    bool can_be_seen() const
    {
        if ([window_ isMiniaturized] || ![window_ isVisible])
            return false;
#if !defined(GNUSTEP)
        if ([window_ respondsToSelector:@selector(occlusionState)])
            return ([window_ occlusionState] & NSWindowOcclusionStateVisible) != 0;
#endif
        return true;
    }

    NSWindow* window_ = nil;
    BGIPageView* view_ = nil;
    BGIWindowState* state_ = nil;
    std::chrono::nanoseconds period_{16'666'667};
    std::array<std::uint32_t, 16> colours_{};
    std::vector<std::uint32_t> pixels_ =
        std::vector<std::uint32_t>(static_cast<std::size_t>(page_width) * page_height);
    recorded_page shown_;
    bool first_ = true;
    bool seen_ = true;
    unsigned long long presents_ = 0;
};

}  // namespace

bool cocoa_reachable(std::string& why)
{
#if defined(GNUSTEP)
    // GNUstep's AppKit draws on an X server.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "DISPLAY is not set";
        return false;
    }
#else
    (void)why;
#endif
    return true;
}

std::unique_ptr<window_backend> make_cocoa_backend() { return std::make_unique<cocoa_backend>(); }

}  // namespace bgi
