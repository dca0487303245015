// Scale settings on a private X server: resources and an XSETTINGS manager.
#include "tools/xtest/xsettings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace xtest {
namespace {

// Appends v in bytes bytes of the given order.
void put(std::string& s, std::uint32_t v, int bytes, bool msb_first)
{
    // Puts the value's low bytes in the order asked: for v 0x1234 and bytes 2, shift is 8 then 0
    // most significant first (0x12, 0x34), 0 then 8 otherwise (0x34, 0x12).
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (msb_first ? bytes - 1 - i : i);
        s.push_back(static_cast<char>(v >> shift & 0xFF));
    }
}

// Pads with NULs up to a multiple of four bytes; a size already a multiple of four gets nothing.
void pad(std::string& s)
{
    while (s.size() % 4 != 0)
        s.push_back('\0');
}

// The header and one setting's type, name and serial.
std::string settings_head(int type, const std::string& name, bool msb_first)
{
    std::string s;
    // The byte-order byte (1 most significant first, 0 least), then three unused bytes.
    s.push_back(static_cast<char>(msb_first ? 1 : 0));
    s.append(3, '\0');
    put(s, 1, 4, msb_first);  // the serial
    put(s, 1, 4, msb_first);  // one setting
    s.push_back(static_cast<char>(type));
    s.push_back('\0');
    // The name's length takes two bytes, the name is padded after it: "Xft/DPI" (7 bytes) ends at
    // 23 and gets one NUL, so the setting's serial starts at 24.
    put(s, static_cast<std::uint32_t>(name.size()), 2, msb_first);
    s += name;
    pad(s);
    put(s, 0, 4, msb_first);  // the setting's serial
    return s;
}

}  // namespace

void set_resources(xserver& x, const std::string& text)
{
    Display* d = x.dpy();
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(d, False);
}

std::string xsettings_integer(const std::string& name, std::int32_t value, bool msb_first)
{
    std::string s = settings_head(0, name, msb_first);
    // A negative value goes out as its two's complement: -1 becomes FF FF FF FF.
    put(s, static_cast<std::uint32_t>(value), 4, msb_first);
    return s;
}

std::string xsettings_string(const std::string& name, const std::string& value)
{
    // String settings are always least significant byte first: type 1, then a four-byte length and
    // the value padded to four bytes.
    std::string s = settings_head(1, name, false);
    put(s, static_cast<std::uint32_t>(value.size()), 4, false);
    s += value;
    pad(s);
    return s;
}

xsettings_owner::xsettings_owner(xserver& x, const std::string& settings) : x_(x)
{
    Display* d = x.dpy();
    const Window root = DefaultRootWindow(d);
    // A 1x1 window that is never mapped, only owning the selection and holding the property.
    window_ = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    set(settings);
    const Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
    XSetSelectionOwner(d, selection, window_, CurrentTime);
    // Reads the owner back, as XSetSelectionOwner reports no failure.
    if (XGetSelectionOwner(d, selection) != window_)
        throw std::runtime_error("xtest: cannot own _XSETTINGS_S0");
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(d, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(window_);
    // Sent to the root with StructureNotifyMask, so clients watching the root's structure events
    // receive it.
    XSendEvent(d, root, False, StructureNotifyMask, &e);
    XSync(d, False);
}

xsettings_owner::~xsettings_owner()
{
    // Skipped once the harness's connection is gone (dpy() null).
    if (x_.dpy()) {
        XDestroyWindow(x_.dpy(), window_);
        XSync(x_.dpy(), False);
    }
}

void xsettings_owner::set(const std::string& settings)
{
    Display* d = x_.dpy();
    const Atom property = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(d, window_, property, property, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(settings.data()),
                    static_cast<int>(settings.size()));
    XSync(d, False);
}

}  // namespace xtest
