// A desktop's scale settings as the window tests set them on a private X server: the root
// window's resources (what `xrdb -merge` leaves there), and an XSETTINGS manager of the tests'
// own, a window that owns the screen's _XSETTINGS_S0 selection and holds _XSETTINGS_SETTINGS,
// as xsettingsd and the desktops' settings daemons do.
#pragma once

#include "tools/xtest/xserver.h"

#include <cstdint>
#include <string>

namespace xtest {

// Replaces the root window's RESOURCE_MANAGER with text ("Xft.dpi:\t192\n"), as xrdb does.
void set_resources(xserver& x, const std::string& text);

// An _XSETTINGS_SETTINGS property's bytes holding one integer setting, in the byte order asked
// for (serial 1, the setting's own serial 0).
std::string xsettings_integer(const std::string& name, std::int32_t value, bool msb_first = false);
// The same holding a string setting.
std::string xsettings_string(const std::string& name, const std::string& value);

// A manager on x's screen 0, on the harness's connection: it takes the selection, announces
// itself with the MANAGER client message on the root window, and holds settings; it ends (its
// window destroyed, the selection with it) when destroyed.
class xsettings_owner {
public:
    xsettings_owner(xserver& x, const std::string& settings);
    ~xsettings_owner();
    xsettings_owner(const xsettings_owner&) = delete;
    xsettings_owner& operator=(const xsettings_owner&) = delete;

    // New settings, as a manager changes them: the property replaced.
    void set(const std::string& settings);

private:
    xserver& x_;
    window_id window_ = 0;
};

}  // namespace xtest
