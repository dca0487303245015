// Starts a program on a private Xvfb, waits, and writes its window's client area as a PNG.
// Usage: window_screenshot <program> <out.png> [wait-ms] [caption]
// scripts/screenshot.sh uses it for the README's picture of snowfall.
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes w * h pixels of 0x00RRGGBB as an 8-bit RGB PNG through libpng. px must hold at least w *
// h entries. Returns false if the file cannot be opened or libpng reports an error.
bool write_png(const std::string& path, const std::vector<std::uint32_t>& px, int w, int h)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp. That path, like a failed create, frees
    // the structures and closes the file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One row buffer of three bytes per pixel is reused for every row.
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t v = px[static_cast<std::size_t>(y) * w + x];
            png_byte* rgb = &row[static_cast<std::size_t>(x) * 3];
            // The top byte is dropped: 0x00112233 becomes the bytes 0x11, 0x22, 0x33.
            rgb[0] = static_cast<png_byte>(v >> 16);
            rgb[1] = static_cast<png_byte>(v >> 8);
            rgb[2] = static_cast<png_byte>(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result of fclose is what counts, since buffered write errors can show up only when the
    // file is closed.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <program> <out.png> [wait-ms] [caption]\n", argv[0]);
        return 2;
    }
    // The wait defaults to 1500 ms. Text that is not a number gives 0, so there is no wait.
    const int wait_ms = argc > 3 ? std::atoi(argv[3]) : 1500;
    const std::string caption = argc > 4 ? argv[4] : xtest::caption;
    try {
        xtest::xserver x;
        xtest::child app({argv[1]}, x.env());
        const auto w = x.find_window(caption, xtest::start_limit, app.pid());
        if (!w) {
            std::fprintf(stderr, "screenshot: no window captioned %s\n", caption.c_str());
            return 1;
        }
        std::this_thread::sleep_for(xtest::milliseconds(wait_ms));
        // The geometry is read first, so the check below can confirm that the capture holds
        // exactly width * height pixels.
        const auto g = x.geometry(w);
        const auto px = x.capture(w);
        // The window is asked to close, and the program is waited for up to 5 s, before the PNG is
        // written. What finish returns is not used.
        x.send_delete_window(w);
        app.finish(xtest::milliseconds(5000));
        if (px.size() != static_cast<std::size_t>(g.width) * g.height || px.empty() ||
            !write_png(argv[2], px, g.width, g.height)) {
            std::fprintf(stderr, "screenshot: cannot capture or write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screenshot: %s\n", e.what());
        return 1;
    }
    return 0;
}
