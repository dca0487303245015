// Presenting through Xlib: an image in memory shared with the X server (MIT-SHM) where the
// server offers it, else one sent in XPutImage requests. Where the visual's pixels are
// 16 or 32 bits in this machine's byte order (every local server's) the page is drawn straight
// into the image in the visual's own pixels, whatever its depth; other layouts get a converting
// copy. The X11 backend (window_x11.cpp) hands over its connection and window,
// and calls this on the window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Xlib's own names, declared here so that this header needs no Xlib header.
typedef struct _XDisplay Display;  // NOLINT(bugprone-reserved-identifier)
typedef struct _XGC* GC;           // NOLINT(bugprone-reserved-identifier)
struct _XImage;                    // NOLINT(bugprone-reserved-identifier)

namespace bgi {

struct shared_segment;  // the MIT-SHM segment, x_image.cpp

// The name of an X visual class (TrueColor, PseudoColor, ...), for messages.
const char* visual_class_name(int c);
// The extension ("MIT-SHM") whose requests have this major opcode, among those an image uses;
// nullptr for any other. Safe in an error handler: it asks the server nothing.
const char* x_extension_named(int major_opcode);

class x_image {
public:
    x_image();
    ~x_image();
    x_image(const x_image&) = delete;
    x_image& operator=(const x_image&) = delete;

    // Prepares presents of a width x height picture to window, each of its pixels a scale x
    // scale block of the image's (scale 1 to max_x_factor, x_scale.h). False, with why set to
    // one clause, if the window's visual is not one this can show (TrueColor of depth 15 or
    // more) or memory runs out. Shared memory is used when the server offers it and lets us
    // attach it.
    bool open(Display* display, unsigned long window, int width, int height, int scale,
              std::string& why);
    int scale() const { return scale_; }

    // Whether the image's pixels are 16 or 32 bits (bits()) in this machine's order: then
    // pixels16() or pixels32() can be drawn on directly, colour index i being colours16()[i] or
    // colours32()[i], and put() sends them as they are. At a scale above 1 they are a
    // width x height picture of the image's pixels of its own, which put() widens into the
    // image.
    bool direct() const { return native_; }
    int bits() const { return bits_; }
    std::uint32_t* pixels32() { return reinterpret_cast<std::uint32_t*>(drawn_on_); }
    std::uint16_t* pixels16() { return reinterpret_cast<std::uint16_t*>(drawn_on_); }
    const std::uint32_t* colours32() const { return colours32_; }
    const std::uint16_t* colours16() const { return colours16_; }
    int stride() const { return stride_; }  // in pixels; direct images only

    // Sends the image to the window's top-left corner (the picture widened first). With shared
    // memory the server reads the pixels when it gets to the request, so they must not change
    // until wait_until_read(). Errors come later, through Xlib's error handler.
    void put();
    // The same for the image's top-left width x height pixels alone, as they are.
    void put_part(int width, int height);
    // Converts height rows of width 0x00RRGGBB pixels, stride pixels apart, into the image (once
    // the server has read the last put), each a scale x scale block, and puts it.
    void put(const std::uint32_t* rgb, int stride);
    // Returns once the server has read the pixels of the last put: at once when they were not
    // shared, or when its completion has come back (Xlib read it meanwhile, with whatever
    // events it read); otherwise after a round trip.
    void wait_until_read();
    // Whether the server has read the pixels of the last put, as far as Xlib knows without
    // asking: the image may then be drawn on.
    bool read() const;
    // The event type of a shared put's completion, or -1 when puts are not shared.
    int completion_type() const;

private:
    bool open_shared(int depth, void* visual);
    // Widens the picture into the image: each pixel a scale x scale block.
    void widen();

    Display* display_ = nullptr;
    unsigned long window_ = 0;
    GC gc_ = nullptr;
    _XImage* image_ = nullptr;
    char* data_ = nullptr;  // the image's pixels, in shm_ or heap_; the image never frees them
    std::vector<char> heap_;
    // What the page is drawn on: the image's pixels at scale 1, else picture_.
    char* drawn_on_ = nullptr;
    std::vector<char> picture_;
    std::unique_ptr<shared_segment> shm_;
    bool shared_ = false;
    unsigned long put_serial_ = 0;             // the request number of the last shared put
    int width_ = 0, height_ = 0, stride_ = 0;  // the picture's
    int scale_ = 1;
    bool native_ = false;  // 16 or 32 bits a pixel in this machine's byte order
    int bits_ = 0;
    std::uint32_t colours32_[16] = {};
    std::uint16_t colours16_[16] = {};
    // Pixel bits for each value of red, green and blue; a pixel is the three OR-ed together.
    std::uint32_t red_[256] = {}, green_[256] = {}, blue_[256] = {};
};

}  // namespace bgi
