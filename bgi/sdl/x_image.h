// Presenting through Xlib's XPutImage, for X visuals that SDL's window surface cannot take
// (SDL 2.26 has no surface format for depth 30). No SDL here: window_sdl.cpp hands over the
// display connection and window that SDL made, and calls this on the window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Xlib's own names, declared here so that this header needs no Xlib header.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier)
typedef struct _XGC* GC;           // NOLINT(bugprone-reserved-identifier)
struct _XImage;                    // NOLINT(bugprone-reserved-identifier)

namespace bgi {

class x_image {
public:
    x_image() = default;
    ~x_image();
    x_image(const x_image&) = delete;
    x_image& operator=(const x_image&) = delete;

    // Prepares presents of width x height pixels to window. False, with why set to one clause,
    // if the window's visual is not one this can show (TrueColor of depth 15 or more) or memory
    // runs out.
    bool open(Display* display, unsigned long window, int width, int height, std::string& why);

    // Shows height rows of width 0x00RRGGBB pixels, stride pixels apart, at the window's top-left
    // corner, and sends the request. Errors come later, through Xlib's error handler.
    void put(const std::uint32_t* rgb, int stride);

private:
    Display* display_ = nullptr;
    unsigned long window_ = 0;
    GC gc_ = nullptr;
    _XImage* image_ = nullptr;
    std::vector<char> data_;  // the image's pixels; the image never frees them itself
    int width_ = 0, height_ = 0;
    bool native_ = false;  // 16 or 32 bits a pixel in this machine's byte order
    // Pixel bits for each value of red, green and blue; a pixel is the three OR-ed together.
    std::uint32_t red_[256] = {}, green_[256] = {}, blue_[256] = {};
};

}  // namespace bgi
