// snowfall_icon: writes the desktop icon (tools/icon/icon.h) as a PNG, as an SVG of the same
// pixels, as the C++ source of the X window's icon (bgi/x11/x_icon.h), or in several sizes as
// a Windows icon file or a macOS one. Run at build time.
// Usage: snowfall_icon SIZE OUT.png|OUT.svg|OUT.cpp, or snowfall_icon SIZE[,SIZE...]
// OUT.ico|OUT.icns
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/icon/icon.h"
#include "tools/icon/image_files.h"

namespace {

const char usage[] =
    "usage: snowfall_icon SIZE OUT.png|OUT.svg|OUT.cpp, or SIZE[,SIZE...] OUT.ico|OUT.icns";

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

// The whole number text names, if it lies in [min, max].
bool parse_size(const std::string& text, long min, long max, long& size)
{
    char* end = nullptr;
    size = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && text[0] >= '0' && text[0] <= '9' && *end == '\0' && size >= min &&
           size <= max;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail(usage);
    const std::string sizes = argv[1];
    const std::string out = argv[2];
    const bool png = ends_with(out, ".png");
    const bool ico = ends_with(out, ".ico");
    const bool icns = ends_with(out, ".icns");
    const bool cpp = ends_with(out, ".cpp");
    if (!png && !ico && !icns && !cpp && !ends_with(out, ".svg"))
        return fail(std::string("OUT must end in .png, .svg, .cpp, .ico or .icns; ") + usage);
    const bool several = ico || icns;

    const long max = ico ? icon::ico_max_size : icns ? icon::icns_max_size : icon::max_size;
    std::vector<icon::picture> pics;
    for (std::size_t at = 0;;) {
        const std::size_t comma = several ? sizes.find(',', at) : std::string::npos;
        const std::string one = sizes.substr(at, comma == std::string::npos ? comma : comma - at);
        long size = 0;
        if (!parse_size(one, icon::min_size, max, size))
            return fail(std::string("SIZE wants ") +
                        (several ? "whole numbers" : "a whole number") + " from " +
                        std::to_string(icon::min_size) + " to " + std::to_string(max) + ", not '" +
                        sizes + "'");
        if (icns && !icon::icns_size(static_cast<int>(size)))
            return fail("an .icns holds the sizes 16, 32, 64, 128 and 256, not " + one);
        pics.push_back(icon::draw_icon(static_cast<int>(size)));
        if (pics.back().rgb.empty())
            return fail("the in-memory pages did not open");
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }

    std::string error;
    const std::string bytes = ico    ? icon::ico_bytes(pics)
                              : icns ? icon::icns_bytes(pics)
                              : png  ? icon::png_bytes(pics[0])
                              : cpp  ? icon::x_icon_source(pics[0])
                                     : icon::svg_text(pics[0]);
    if (!icon::write_file(out, bytes, error))
        return fail(error);
    return 0;
}
