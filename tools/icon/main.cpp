// snowfall_icon: writes the desktop icon (tools/icon/icon.h) as a PNG, as an SVG of the same
// pixels, or as the C++ source of the X window's icon (bgi/x11/x_icon.h). Run at build time.
// Usage: snowfall_icon SIZE OUT.png|OUT.svg|OUT.cpp
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/icon/icon.h"
#include "tools/icon/image_files.h"

namespace {

const char usage[] = "usage: snowfall_icon SIZE OUT.png|OUT.svg|OUT.cpp";

int fail(const std::string& message)
{
    std::fprintf(stderr, "snowfall_icon: %s\n", message.c_str());
    return 1;
}

bool ends_with(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail(usage);
    char* end = nullptr;
    const long size = std::strtol(argv[1], &end, 10);
    if (*argv[1] < '0' || *argv[1] > '9' || *end != '\0' || size < icon::min_size ||
        size > icon::max_size)
        return fail("SIZE wants a whole number from " + std::to_string(icon::min_size) + " to " +
                    std::to_string(icon::max_size) + ", not '" + argv[1] + "'");
    const std::string out = argv[2];
    const bool png = ends_with(out, ".png");
    const bool cpp = ends_with(out, ".cpp");
    if (!png && !cpp && !ends_with(out, ".svg"))
        return fail(std::string("OUT must end in .png, .svg or .cpp; ") + usage);

    const icon::picture pic = icon::draw_icon(static_cast<int>(size));
    if (pic.rgb.empty())
        return fail("the in-memory pages did not open");
    std::string error;
    const std::string bytes = png   ? icon::png_bytes(pic)
                              : cpp ? icon::x_icon_source(pic)
                                    : icon::svg_text(pic);
    if (!icon::write_file(out, bytes, error))
        return fail(error);
    return 0;
}
