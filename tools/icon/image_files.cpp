// PNG and SVG writers for the icon.
#include "tools/icon/image_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace icon {

namespace {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data)
{
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5],
               const std::vector<std::uint8_t>& data)
{
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(out.data() + start, out.size() - start, 0));
}

// A zlib stream holding raw in stored deflate blocks of at most 65535 bytes each.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> z{0x78, 0x01};  // deflate, 32 KiB window; header check bits
    std::size_t at = 0;
    do {
        const std::size_t len = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + len == raw.size();
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.push_back(static_cast<std::uint8_t>(len));
        z.push_back(static_cast<std::uint8_t>(len >> 8));
        z.push_back(static_cast<std::uint8_t>(~len));
        z.push_back(static_cast<std::uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    } while (at < raw.size());
    put_be32(z, adler32(raw));
    return z;
}

}  // namespace

std::string png_bytes(const picture& pic)
{
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(pic.width));
    put_be32(header, static_cast<std::uint32_t>(pic.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    put_chunk(out, "IHDR", header);

    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(pic.height) *
                (1 + 3 * static_cast<std::size_t>(pic.width)));
    for (int y = 0; y < pic.height; ++y) {
        raw.push_back(0);  // filter type None
        for (int x = 0; x < pic.width; ++x) {
            const std::uint32_t c = pic.rgb[static_cast<std::size_t>(y) * pic.width + x];
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                        static_cast<std::uint8_t>(c)});
        }
    }
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return std::string(out.begin(), out.end());
}

std::string x_icon_source(const picture& pic)
{
    std::string out = "// Made at build time by tools/icon: the window's icon.\n"
                      "#include \"bgi/x11/x_icon.h\"\n\nnamespace bgi {\nnamespace {\n\n"
                      "const std::uint32_t pixels[] = {";
    char word[24];
    for (std::size_t i = 0; i < pic.rgb.size(); ++i) {
        std::snprintf(word, sizeof word, "%s0x%08X,", i % 8 == 0 ? "\n    " : " ",
                      static_cast<unsigned>(0xFF000000u | pic.rgb[i]));
        out += word;
    }
    out += "\n};\n\n}  // namespace\n\nconst x_icon_size x_icons[] = {{" +
           std::to_string(pic.width) +
           ", pixels}};\nconst int x_icon_count = 1;\n\n"
           "}  // namespace bgi\n";
    return out;
}

std::string svg_text(const picture& pic)
{
    const std::string w = std::to_string(pic.width);
    const std::string h = std::to_string(pic.height);
    // The first pixel's colour is the background; every other colour gets one path of runs.
    const std::uint32_t background = pic.rgb.empty() ? 0 : pic.rgb[0];
    std::map<std::uint32_t, std::string> runs;
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width;) {
            const std::uint32_t c = pic.rgb[static_cast<std::size_t>(y) * pic.width + x];
            int end = x + 1;
            while (end < pic.width && pic.rgb[static_cast<std::size_t>(y) * pic.width + end] == c)
                ++end;
            if (c != background)
                runs[c] += "M" + std::to_string(x) + " " + std::to_string(y) + "h" +
                           std::to_string(end - x) + "v1h-" + std::to_string(end - x) + "z";
            x = end;
        }
    }
    auto hex = [](std::uint32_t c) {
        char s[8];
        std::snprintf(s, sizeof s, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
        return std::string(s);
    };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" +
                      h + "\" viewBox=\"0 0 " + w + " " + h +
                      "\" shape-rendering=\"crispEdges\">\n";
    svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + hex(background) + "\"/>\n";
    for (const auto& [colour, d] : runs)
        svg += "<path fill=\"" + hex(colour) + "\" d=\"" + d + "\"/>\n";
    svg += "</svg>\n";
    return svg;
}

bool write_file(const std::string& path, const std::string& bytes, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        error = "cannot write '" + path + "': " + std::strerror(written ? errno : saved);
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace icon
