// The desktop's scale on X11, as GTK and SDL read it: the whole factor the window's picture is
// widened by, from the first of these that is set: GDK_SCALE (a whole number), the XSETTINGS
// manager's Gdk/WindowScalingFactor, Xft.dpi in the root window's RESOURCE_MANAGER over 96.
// A value that is set but makes no sense (0, negative, absurdly large, not a number) means 1,
// silently, as a desktop that sets nothing would. The X11 backend (window_x11.cpp) watches the
// settings through this and calls it on the window thread only.
#pragma once

#include <cstddef>
#include <optional>

// Xlib's own names, declared here so that this header needs no Xlib header.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier)
typedef union _XEvent XEvent;      // NOLINT(bugprone-reserved-identifier)

namespace bgi {

// The largest factor the picture is widened by, as on Wayland: more would be images of tens of
// MiB for a scale no screen asks for.
constexpr int max_x_factor = 4;
// A setting above this many times 96 DPI is no desktop's: it counts as a bad value.
constexpr int max_x_setting = 16;

// The scale each setting says; nullopt when it is not set (and the next one is asked), 1 when
// it is set to a bad value. GDK_SCALE's value (null: unset).
std::optional<double> gdk_scale_setting(const char* value);
// Gdk/WindowScalingFactor in an _XSETTINGS_SETTINGS property's bytes (XSETTINGS' own format:
// byte order, serial, count, then each setting's type, name, serial and value, padded to 4).
// A property cut short or otherwise malformed says nothing.
std::optional<double> xsettings_scale_setting(const unsigned char* data, std::size_t size);
// Xft.dpi over 96 in a resource database's text (RESOURCE_MANAGER's; null: none).
std::optional<double> xft_dpi_setting(const char* resources);

// The whole factor for a scale: 1 below 2, 2 from 2, 3 from 3 (at most max_x_factor), then one
// less while a page that many times its size would not fit in fit_width x fit_height.
int whole_x_factor(double scale, int fit_width, int fit_height);

// The settings of one screen of a connection, and the events that change them.
class x_desktop_scale {
public:
    // Starts watching screen's settings: RESOURCE_MANAGER on its root window, and the XSETTINGS
    // manager (its selection's owner, a new owner's announcement, the owner's end and its
    // property). Selects PropertyChangeMask and StructureNotifyMask on the root window.
    void watch(Display* display, int screen);
    // Whether e may have changed the scale; a new or vanished XSETTINGS owner is followed here.
    bool changed_by(const XEvent& e);
    // The factor for a window whose top-left corner is at (x, y) on the root window: the scale
    // the settings say, made whole to fit the screen and the RandR monitor holding that corner.
    // Asks the server (round trips, the XSETTINGS owner looked up anew under a server grab).
    int factor(int x, int y);

private:
    double scale();

    Display* display_ = nullptr;
    int screen_ = 0;
    unsigned long root_ = 0;
    unsigned long selection_ = 0;  // _XSETTINGS_S<screen>
    unsigned long settings_ = 0;   // _XSETTINGS_SETTINGS
    unsigned long manager_ = 0;    // MANAGER, the announcement of a new owner
    unsigned long owner_ = 0;      // the selection's owner; 0 when none
};

}  // namespace bgi
