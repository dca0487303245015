// XPutImage presents for visuals SDL's window surface cannot take. No SDL here.
#include "bgi/sdl/x_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <new>

namespace bgi {
namespace {

const char* class_name(int c)
{
    switch (c) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    default: return "unknown";
    }
}

// table[v] places the 8-bit value v in the bits of mask, scaled to their width with rounding
// (so 0 and 255 stay black and full intensity at any width).
void fill_channel(std::uint32_t mask, std::uint32_t* table)
{
    int shift = 0;
    while (shift < 32 && !(mask >> shift & 1))
        ++shift;
    const std::uint32_t max = shift < 32 ? mask >> shift : 0;
    for (std::uint32_t v = 0; v < 256; ++v)
        table[v] = (v * max + 127) / 255 << shift;
}

bool little_endian()
{
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

x_image::~x_image()
{
    if (image_) {
        image_->data = nullptr;  // data_ owns the pixels
        XDestroyImage(image_);
    }
    if (gc_)
        XFreeGC(display_, gc_);
}

bool x_image::open(Display* display, unsigned long window, int width, int height, std::string& why)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a) || !a.visual) {
        why = "its visual cannot be read";
        return false;
    }
    // The 16 colours need at least 5 bits a channel to stay apart, and a pixel must say its
    // colour by itself, through the visual's masks (TrueColor). Visuals that go through a colour
    // map are not handled.
    const int c = a.visual->c_class;
    if (c != TrueColor || a.depth < 15) {
        why =
            "depth " + std::to_string(a.depth) + " " + class_name(c) + " visuals are not supported";
        return false;
    }
    try {
        image_ =
            XCreateImage(display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (!image_)
            throw std::bad_alloc();
        data_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                     static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        why = "there is no memory for an X image";
        return false;
    }
    image_->data = data_.data();
    gc_ = XCreateGC(display, window, 0, nullptr);
    if (!gc_) {
        why = "no graphics context can be made";
        return false;
    }
    display_ = display;
    window_ = window;
    width_ = width;
    height_ = height;
    native_ = (image_->bits_per_pixel == 32 || image_->bits_per_pixel == 16) &&
              image_->byte_order == (little_endian() ? LSBFirst : MSBFirst);
    fill_channel(static_cast<std::uint32_t>(a.visual->red_mask), red_);
    fill_channel(static_cast<std::uint32_t>(a.visual->green_mask), green_);
    fill_channel(static_cast<std::uint32_t>(a.visual->blue_mask), blue_);
    return true;
}

void x_image::put(const std::uint32_t* rgb, int stride)
{
    const auto pixel = [&](std::uint32_t c) {
        return red_[c >> 16 & 0xFF] | green_[c >> 8 & 0xFF] | blue_[c & 0xFF];
    };
    for (int y = 0; y < height_; ++y) {
        const std::uint32_t* src = rgb + static_cast<std::size_t>(y) * stride;
        char* row = data_.data() + static_cast<std::size_t>(y) * image_->bytes_per_line;
        if (native_ && image_->bits_per_pixel == 32) {
            for (int x = 0; x < width_; ++x) {
                const std::uint32_t p = pixel(src[x]);
                std::memcpy(row + std::size_t{4} * static_cast<std::size_t>(x), &p, 4);
            }
        } else if (native_) {
            for (int x = 0; x < width_; ++x) {
                const auto p = static_cast<std::uint16_t>(pixel(src[x]));
                std::memcpy(row + std::size_t{2} * static_cast<std::size_t>(x), &p, 2);
            }
        } else {
            for (int x = 0; x < width_; ++x)
                XPutPixel(image_, x, y, pixel(src[x]));
        }
    }
    XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_));
    XFlush(display_);
}

}  // namespace bgi
