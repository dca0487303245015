// How the X11 window reads the desktop's scale from each setting, and the whole factor it takes:
// GDK_SCALE's text, XSETTINGS' binary property (well formed in both byte orders, cut short at
// every length, lying about its sizes), Xft.dpi in a resource database, the fit on a screen.
#include "bgi/x11/x_scale.h"

#include "tools/xtest/xsettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using bgi::gdk_scale_setting;
using bgi::whole_x_factor;
using bgi::xft_dpi_setting;
using bgi::xsettings_scale_setting;

std::optional<double> from_settings(const std::string& bytes)
{
    return xsettings_scale_setting(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size());
}

struct text_row {
    const char* text;
    std::optional<double> scale;
};

TEST(x_scale, gdk_scale_is_a_whole_number_and_a_bad_one_means_1)
{
    const text_row rows[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"1", 1.0},
        {"2", 2.0},
        {"3", 3.0},
        {"16", 16.0},
        {"17", 1.0},
        {"0", 1.0},
        {"-2", 1.0},
        {"10000", 1.0},
        {"2.5", 1.0},
        {"two", 1.0},
        {" 2", 1.0},
        {"2x", 1.0},
        {"99999999999", 1.0},
    };
    for (const text_row& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "(unset)");
        EXPECT_EQ(gdk_scale_setting(r.text), r.scale);
    }
}

TEST(x_scale, xft_dpi_is_read_from_the_resources_over_96)
{
    const text_row rows[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"Xft.antialias: 1\n", std::nullopt},
        {"Xft.dpi: 96\n", 1.0},
        {"Xft.dpi:\t192\n", 2.0},
        {"Xft.dpi: 288", 3.0},
        {"Xft.dpi: 144\n", 1.5},
        {"Xcursor.size: 48\nXft.dpi:   240  \nXft.hinting: 1\n", 2.5},
        {"*dpi: 192\n", 2.0},  // as Xft itself matches it
        {"Xft.dpi: 72\n", 0.75},
        {"Xft.dpi: 0\n", 1.0},
        {"Xft.dpi: -192\n", 1.0},
        {"Xft.dpi: 10000\n", 1.0},
        {"Xft.dpi: big\n", 1.0},
        {"Xft.dpi: 192x\n", 1.0},
        {"Xft.dpi: nan\n", 1.0},
        {"Xft.dpi:\n", 1.0},
    };
    for (const text_row& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "(none)");
        EXPECT_EQ(xft_dpi_setting(r.text), r.scale);
    }
}

TEST(x_scale, xsettings_window_scaling_factor_in_either_byte_order)
{
    const std::string name = "Gdk/WindowScalingFactor";
    for (const bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSBFirst" : "LSBFirst");
        EXPECT_EQ(from_settings(xtest::xsettings_integer(name, 2, msb)), 2.0);
        EXPECT_EQ(from_settings(xtest::xsettings_integer(name, 3, msb)), 3.0);
        for (const std::int32_t bad : {0, -1, 17, 10000})
            EXPECT_EQ(from_settings(xtest::xsettings_integer(name, bad, msb)), 1.0) << bad;
        EXPECT_EQ(from_settings(xtest::xsettings_integer("Gdk/UnscaledDPI", 2, msb)), std::nullopt);
    }
    EXPECT_EQ(from_settings(xtest::xsettings_string(name, "2")), 1.0);  // not an integer: bad
}

// Several settings before ours, of each type, are stepped over by their sizes.
TEST(x_scale, xsettings_steps_over_the_other_settings)
{
    const std::string one = xtest::xsettings_string("Net/ThemeName", "Adwaita-dark");
    const std::string two = xtest::xsettings_integer("Xft/DPI", 98304);
    const std::string ours = xtest::xsettings_integer("Gdk/WindowScalingFactor", 2);
    std::string colour = xtest::xsettings_integer("Gtk/Colour", 0);
    colour[12] = 2;  // a colour is 8 bytes: the integer's 4 and 4 more
    colour.append(4, '\x7f');
    std::string all = one.substr(0, 12);
    all[8] = 4;  // four settings
    all += one.substr(12) + two.substr(12) + colour.substr(12) + ours.substr(12);
    EXPECT_EQ(from_settings(all), 2.0);
    // Told of fewer settings than it holds, it reads no further.
    all[8] = 3;
    EXPECT_EQ(from_settings(all), std::nullopt);
}

// Every prefix of a property is read within its bytes and says nothing; so does a property
// whose lengths run past its end, or whose byte order or type is none of XSETTINGS'.
TEST(x_scale, xsettings_cut_short_or_malformed_says_nothing)
{
    const std::string full = xtest::xsettings_integer("Gdk/WindowScalingFactor", 2);
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        // A copy of its own, so that AddressSanitizer sees a read past it.
        const std::vector<unsigned char> bytes(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(xsettings_scale_setting(bytes.data(), bytes.size()), std::nullopt);
    }
    struct row {
        const char* what;
        std::size_t at;
        char value;
    };
    const row rows[] = {
        {"a byte order of 2", 0, 2},      {"a name longer than the data", 14, '\x7f'},
        {"a name of 64 KiB", 15, '\xff'}, {"a type of 3", 12, 3},
        {"a count of 0", 8, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string bad = full;
        bad[r.at] = r.value;
        const std::vector<unsigned char> bytes(bad.begin(), bad.end());
        EXPECT_EQ(xsettings_scale_setting(bytes.data(), bytes.size()), std::nullopt);
    }
    // A string whose length is near 4 GiB.
    std::string text = xtest::xsettings_string("Net/ThemeName", "x");
    for (std::size_t i = 0; i < 4; ++i)
        text[text.size() - 8 + i] = '\xff';
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    EXPECT_EQ(xsettings_scale_setting(bytes.data(), bytes.size()), std::nullopt);
    EXPECT_EQ(xsettings_scale_setting(nullptr, 0), std::nullopt);
}

TEST(x_scale, the_factor_is_whole_and_one_less_while_it_would_not_fit)
{
    struct row {
        double scale;
        int width, height;
        int factor;
    };
    const row rows[] = {
        {1.0, 1024, 768, 1},  {1.5, 2560, 1600, 1}, {1.99, 2560, 1600, 1}, {2.0, 2560, 1600, 2},
        {2.5, 2560, 1600, 2}, {3.0, 2560, 1600, 3}, {4.0, 3840, 2160, 4},  {16.0, 7680, 4320, 4},
        {0.75, 1024, 768, 1}, {2.0, 1024, 768, 1},  {2.0, 1280, 960, 2},   {2.0, 1279, 960, 1},
        {2.0, 1280, 959, 1},  {3.0, 1600, 1200, 2}, {3.0, 1920, 1440, 3},  {4.0, 2560, 1600, 3},
        {3.0, 640, 480, 1},   {3.0, 100, 100, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.scale) + " on " + std::to_string(r.width) + "x" +
                     std::to_string(r.height));
        EXPECT_EQ(whole_x_factor(r.scale, r.width, r.height), r.factor);
    }
}

}  // namespace
