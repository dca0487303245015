// The desktop's scale on X11: GDK_SCALE, XSETTINGS, Xft.dpi, and the whole factor that fits.
#include "bgi/x11/x_scale.h"

#include "bgi/core/pages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bgi {
namespace {

// The most of a property read: settings and resources are a few KiB at most.
constexpr long max_property_longs = 16384;  // 64 KiB

// A scale that is set: itself when it makes sense, else 1.
double sane(double scale)
{
    return std::isfinite(scale) && scale > 0 && scale <= max_x_setting ? scale : 1;
}

// The bytes of a format-8 property of window; empty when it has none (or another format).
std::string property_bytes(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display, window, property, 0, max_property_longs, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return bytes;
}

// XSETTINGS' values in the byte order its property names.
struct settings_reader {
    const unsigned char* data;
    std::size_t size;
    bool msb_first;
    std::size_t at = 0;

    bool has(std::size_t n) const { return n <= size - at; }
    std::uint32_t card(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (msb_first ? bytes - 1 - i : i);
            v |= std::uint32_t{data[at + static_cast<std::size_t>(i)]} << shift;
        }
        at += static_cast<std::size_t>(bytes);
        return v;
    }
    // Skips n bytes and their padding to 4; false when they run past the end.
    bool skip_padded(std::size_t n)
    {
        if (!has(n) || !has((n + 3) & ~std::size_t{3}))
            return false;
        at += (n + 3) & ~std::size_t{3};
        return true;
    }
};

}  // namespace

std::optional<double> gdk_scale_setting(const char* value)
{
    if (!value || *value == '\0')
        return std::nullopt;
    // Digits alone, and few enough that no overflow comes near.
    const std::size_t length = std::strlen(value);
    if (length > 4 || std::strspn(value, "0123456789") != length)
        return 1.0;
    return sane(std::atoi(value));
}

std::optional<double> xsettings_scale_setting(const unsigned char* data, std::size_t size)
{
    if (!data || size < 12 || data[0] > 1)  // LSBFirst 0, MSBFirst 1
        return std::nullopt;
    settings_reader r{data, size, data[0] == 1};
    r.at = 8;  // past the byte order, its padding and the serial
    const std::uint32_t count = r.card(4);
    static constexpr char wanted[] = "Gdk/WindowScalingFactor";
    // Each setting takes 12 bytes at least, so a count that lies ends with the data.
    for (std::uint32_t i = 0; i < count && r.has(12); ++i) {
        const unsigned type = data[r.at];
        r.at += 2;
        const std::size_t name_length = r.card(2);
        const unsigned char* name = data + r.at;
        if (!r.skip_padded(name_length) || !r.has(4))
            return std::nullopt;
        r.at += 4;  // the setting's serial
        const bool ours =
            name_length == sizeof wanted - 1 && std::memcmp(name, wanted, sizeof wanted - 1) == 0;
        switch (type) {
        case 0: {  // an integer
            if (!r.has(4))
                return std::nullopt;
            const auto value = static_cast<std::int32_t>(r.card(4));
            if (ours)
                return sane(value);
            break;
        }
        case 1:  // a string
            if (!r.has(4) || !r.skip_padded(r.card(4)))
                return std::nullopt;
            if (ours)
                return 1.0;
            break;
        case 2:  // a colour: four 16-bit channels
            if (!r.has(8))
                return std::nullopt;
            r.at += 8;
            if (ours)
                return 1.0;
            break;
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> xft_dpi_setting(const char* resources)
{
    if (!resources)
        return std::nullopt;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db)
        return std::nullopt;
    std::optional<double> scale;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const std::string text(value.addr, ::strnlen(value.addr, value.size));
        char* end = nullptr;
        const double dpi = std::strtod(text.c_str(), &end);
        while (end && std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        const bool number = end != text.c_str() && end && *end == '\0';
        scale = number ? sane(dpi / 96) : 1.0;
    }
    XrmDestroyDatabase(db);
    return scale;
}

int whole_x_factor(double scale, int fit_width, int fit_height)
{
    int n = std::isfinite(scale) && scale >= 1
                ? static_cast<int>(std::min<double>(std::floor(scale), max_x_factor))
                : 1;
    while (n > 1 && (page_width * n > fit_width || page_height * n > fit_height))
        --n;
    return n;
}

void x_desktop_scale::watch(Display* display, int screen)
{
    display_ = display;
    screen_ = screen;
    root_ = RootWindow(display, screen);
    const std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    selection_ = XInternAtom(display, selection.c_str(), False);
    settings_ = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    manager_ = XInternAtom(display, "MANAGER", False);
    // xrdb keeps the resources on the first screen's root; a manager announces itself on its
    // screen's.
    XSelectInput(display, RootWindow(display, 0), PropertyChangeMask | StructureNotifyMask);
    XSelectInput(display, root_, PropertyChangeMask | StructureNotifyMask);
}

bool x_desktop_scale::changed_by(const XEvent& e)
{
    switch (e.type) {
    case PropertyNotify:
        return (e.xproperty.window == RootWindow(display_, 0) &&
                e.xproperty.atom == XA_RESOURCE_MANAGER) ||
               (owner_ && e.xproperty.window == owner_ && e.xproperty.atom == settings_);
    case ClientMessage:
        return e.xclient.window == root_ && e.xclient.message_type == manager_ &&
               e.xclient.format == 32 && static_cast<Atom>(e.xclient.data.l[1]) == selection_;
    case DestroyNotify: return owner_ && e.xdestroywindow.window == owner_;
    case ConfigureNotify: return e.xconfigure.window == root_;  // the screen's size changed
    default: return false;
    }
}

double x_desktop_scale::scale()
{
    if (const auto s = gdk_scale_setting(std::getenv("GDK_SCALE")))
        return *s;
    // The server held while the owner is found and read: it could otherwise go between the
    // two, and a request on a window that is gone is an error.
    XGrabServer(display_);
    const Window owner = XGetSelectionOwner(display_, selection_);
    if (owner != None && owner != owner_)
        XSelectInput(display_, owner, PropertyChangeMask | StructureNotifyMask);
    owner_ = owner;
    const std::string settings = owner ? property_bytes(display_, owner, settings_) : "";
    XUngrabServer(display_);
    XFlush(display_);
    if (const auto s = xsettings_scale_setting(
            reinterpret_cast<const unsigned char*>(settings.data()), settings.size()))
        return *s;
    const std::string resources =
        property_bytes(display_, RootWindow(display_, 0), XA_RESOURCE_MANAGER);
    return xft_dpi_setting(resources.c_str()).value_or(1.0);
}

int x_desktop_scale::factor(int x, int y)
{
    const double s = scale();
    int width = DisplayWidth(display_, screen_), height = DisplayHeight(display_, screen_);
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(display_, &event_base, &error_base)) {
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_)) {
            for (int c = 0; c < res->ncrtc; ++c) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, res->crtcs[c]);
                if (!crtc)
                    continue;
                if (crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                    x < crtc->x + static_cast<int>(crtc->width) &&
                    y < crtc->y + static_cast<int>(crtc->height)) {
                    width = std::min(width, static_cast<int>(crtc->width));
                    height = std::min(height, static_cast<int>(crtc->height));
                }
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(res);
        }
    }
    return whole_x_factor(s, width, height);
}

}  // namespace bgi
