// Presents through Xlib: MIT-SHM where the server offers it, XPutImage otherwise.
#include "bgi/x11/x_image.h"

#include "bgi/core/pages.h"
#include "bgi/x11/x_scale.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>  // the wire types shmproto.h uses
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace bgi {

struct shared_segment {
    XShmSegmentInfo info{};
    bool attached = false;  // by the server
};

namespace {

// Set while XShmAttach is checked: the server refuses it when it cannot reach our memory (a
// display on another machine, or another IPC namespace). Errors of other requests still go to
// the handler that was there.
int shm_major_opcode = 0;
bool shm_attach_failed = false;
XErrorHandler handler_before_attach = nullptr;

int on_attach_error(Display* display, XErrorEvent* e)
{
    if (e->request_code == shm_major_opcode && e->minor_code == X_ShmAttach) {
        shm_attach_failed = true;
        return 0;
    }
    return handler_before_attach ? handler_before_attach(display, e) : 0;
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

const char* visual_class_name(int c)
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

const char* x_extension_named(int major_opcode)
{
    return shm_major_opcode != 0 && major_opcode == shm_major_opcode ? "MIT-SHM" : nullptr;
}

x_image::x_image() = default;

x_image::~x_image()
{
    if (image_) {
        image_->data = nullptr;  // heap_ or shm_ owns the pixels
        XDestroyImage(image_);
    }
    if (shm_) {
        if (shm_->attached)
            XShmDetach(display_, &shm_->info);
        if (shm_->info.shmaddr)
            shmdt(shm_->info.shmaddr);
    }
    if (gc_)
        XFreeGC(display_, gc_);
}

// A shared image, or false (and nothing made) when the server or the system will not share.
bool x_image::open_shared(int depth, void* visual)
{
    int event_base = 0, error_base = 0;
    if (!XQueryExtension(display_, "MIT-SHM", &shm_major_opcode, &event_base, &error_base) ||
        !XShmQueryExtension(display_))
        return false;
    auto shm = std::make_unique<shared_segment>();
    _XImage* image =
        XShmCreateImage(display_, static_cast<Visual*>(visual), static_cast<unsigned>(depth),
                        ZPixmap, nullptr, &shm->info, static_cast<unsigned>(width_ * scale_),
                        static_cast<unsigned>(height_ * scale_));
    if (!image)
        return false;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) *
                              static_cast<std::size_t>(height_ * scale_);
    shm->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm->info.shmid >= 0) {
        void* at = shmat(shm->info.shmid, nullptr, 0);
        // Marked for removal at once: it goes when both sides have let go of it, however the
        // process ends, even killed while the server is asked to attach it. Linux lets the
        // server attach a segment so marked while we hold it.
        shmctl(shm->info.shmid, IPC_RMID, nullptr);
        if (reinterpret_cast<std::intptr_t>(at) != -1) {  // shmat's failure
            shm->info.shmaddr = static_cast<char*>(at);
            shm->info.readOnly = False;
            // Errors of earlier requests reach their own handler first.
            XSync(display_, False);
            shm_attach_failed = false;
            handler_before_attach = XSetErrorHandler(on_attach_error);
            shm->attached = XShmAttach(display_, &shm->info) != 0;
            XSync(display_, False);
            XSetErrorHandler(handler_before_attach);
            shm->attached = shm->attached && !shm_attach_failed;
        }
    }
    if (!shm->attached) {
        if (shm->info.shmaddr)
            shmdt(shm->info.shmaddr);
        XDestroyImage(image);
        return false;
    }
    image->data = shm->info.shmaddr;
    image_ = image;
    data_ = shm->info.shmaddr;
    shm_ = std::move(shm);
    shared_ = true;
    return true;
}

bool x_image::open(Display* display, unsigned long window, int width, int height, int scale,
                   std::string& why)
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
        why = "depth " + std::to_string(a.depth) + " " + visual_class_name(c) +
              " visuals are not supported";
        return false;
    }
    display_ = display;
    window_ = window;
    width_ = width;
    height_ = height;
    scale_ = std::clamp(scale, 1, max_x_factor);
    try {
        if (!open_shared(a.depth, a.visual)) {
            image_ = XCreateImage(display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0,
                                  nullptr, static_cast<unsigned>(width * scale_),
                                  static_cast<unsigned>(height * scale_), 32, 0);
            if (!image_)
                throw std::bad_alloc();
            heap_.resize(static_cast<std::size_t>(image_->bytes_per_line) *
                         static_cast<std::size_t>(height * scale_));
            data_ = heap_.data();
            image_->data = data_;
        }
    } catch (const std::bad_alloc&) {
        why = "there is no memory for an X image";
        return false;
    }
    gc_ = XCreateGC(display, window, 0, nullptr);
    if (!gc_) {
        why = "no graphics context can be made";
        return false;
    }
    native_ = (image_->bits_per_pixel == 32 || image_->bits_per_pixel == 16) &&
              image_->byte_order == (little_endian() ? LSBFirst : MSBFirst);
    bits_ = image_->bits_per_pixel;
    native_ = native_ && image_->bytes_per_line % (bits_ / 8) == 0;
    stride_ = native_ ? image_->bytes_per_line / (bits_ / 8) : 0;
    drawn_on_ = data_;
    if (native_ && scale_ > 1) {
        try {
            picture_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(bits_ / 8));
        } catch (const std::bad_alloc&) {
            why = "there is no memory for an X image";
            return false;
        }
        drawn_on_ = picture_.data();
        stride_ = width;
    }
    fill_channel(static_cast<std::uint32_t>(a.visual->red_mask), red_);
    fill_channel(static_cast<std::uint32_t>(a.visual->green_mask), green_);
    fill_channel(static_cast<std::uint32_t>(a.visual->blue_mask), blue_);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t c = palette[i];
        colours32_[i] = red_[c >> 16 & 0xFF] | green_[c >> 8 & 0xFF] | blue_[c & 0xFF];
        // The bits no channel uses set, as in every picture of ours: a reader that takes the
        // padding byte for alpha sees the picture.
        if (bits_ == 32)
            colours32_[i] |= ~static_cast<std::uint32_t>(a.visual->red_mask | a.visual->green_mask |
                                                         a.visual->blue_mask);
        colours16_[i] = static_cast<std::uint16_t>(colours32_[i]);
    }
    return true;
}

namespace {

// Each of the picture's width x height pixels (pitch pixels a row) as an N x N block of the
// image's (line bytes a row): a row's pixels N times each, then that row copied N - 1 times.
// N fixed, so the stores of a block are unrolled.
template <class Pixel, int N>
void widen_picture(const char* picture, int width, int height, int pitch, char* image,
                   std::size_t line)
{
    const std::size_t row_bytes = sizeof(Pixel) * static_cast<std::size_t>(width) * N;
    for (int y = 0; y < height; ++y) {
        const Pixel* from = reinterpret_cast<const Pixel*>(picture) +
                            static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        char* first = image + static_cast<std::size_t>(y) * N * line;
        auto* to = reinterpret_cast<Pixel*>(first);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < N; ++k)
                to[x * N + k] = from[x];
        for (int k = 1; k < N; ++k)
            std::memcpy(first + static_cast<std::size_t>(k) * line, first, row_bytes);
    }
}

template <class Pixel>
void widen_picture(const char* picture, int width, int height, char* image, std::size_t line, int n)
{
    switch (n) {
    case 2: widen_picture<Pixel, 2>(picture, width, height, width, image, line); break;
    case 3: widen_picture<Pixel, 3>(picture, width, height, width, image, line); break;
    default: widen_picture<Pixel, max_x_factor>(picture, width, height, width, image, line); break;
    }
}

}  // namespace

void x_image::widen()
{
    const auto line = static_cast<std::size_t>(image_->bytes_per_line);
    if (bits_ == 16)
        widen_picture<std::uint16_t>(picture_.data(), width_, height_, data_, line, scale_);
    else
        widen_picture<std::uint32_t>(picture_.data(), width_, height_, data_, line, scale_);
}

void x_image::put()
{
    if (!picture_.empty())
        widen();
    put_part(width_ * scale_, height_ * scale_);
}

void x_image::put_part(int width, int height)
{
    if (shared_) {
        put_serial_ = NextRequest(display_);
        // The completion event is asked for only so that it comes back: once the backend's wait
        // has read it, Xlib knows the server is past this request (read, wait_until_read).
        XShmPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), True);
    } else {
        XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    }
    XFlush(display_);
}

void x_image::wait_until_read()
{
    if (!read())
        XSync(display_, False);
}

bool x_image::read() const
{
    return !shared_ || LastKnownRequestProcessed(display_) >= put_serial_;
}

int x_image::completion_type() const
{
    return shared_ ? XShmGetEventBase(display_) + ShmCompletion : -1;
}

void x_image::put(const std::uint32_t* rgb, int stride)
{
    wait_until_read();
    const auto pixel = [&](std::uint32_t c) {
        return red_[c >> 16 & 0xFF] | green_[c >> 8 & 0xFF] | blue_[c & 0xFF];
    };
    const int width = width_ * scale_, height = height_ * scale_;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* src = rgb + static_cast<std::size_t>(y / scale_) * stride;
        char* row = data_ + static_cast<std::size_t>(y) * image_->bytes_per_line;
        if (native_ && image_->bits_per_pixel == 32) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = pixel(src[x / scale_]);
                std::memcpy(row + std::size_t{4} * static_cast<std::size_t>(x), &p, 4);
            }
        } else if (native_) {
            for (int x = 0; x < width; ++x) {
                const auto p = static_cast<std::uint16_t>(pixel(src[x / scale_]));
                std::memcpy(row + std::size_t{2} * static_cast<std::size_t>(x), &p, 2);
            }
        } else {
            for (int x = 0; x < width; ++x)
                XPutPixel(image_, x, y, pixel(src[x / scale_]));
        }
    }
    put_part(width, height);
}

}  // namespace bgi
