// PNG, SVG and ICO writers for the icon.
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

// Bits into bytes, least significant bit first, as deflate packs them.
class bit_writer {
public:
    explicit bit_writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t bits, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0)
                out_.push_back(0);
            out_.back() = static_cast<std::uint8_t>(out_.back() | ((bits >> i) & 1) << used_);
            used_ = (used_ + 1) & 7;
        }
    }
    // A Huffman code goes most significant bit first.
    void put_code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            put(code >> i, 1);
    }

private:
    std::vector<std::uint8_t>& out_;
    int used_ = 0;
};

// Deflate's fixed code for a literal/length symbol.
void put_symbol(bit_writer& bits, int symbol)
{
    if (symbol < 144)
        bits.put_code(0x30 + symbol, 8);
    else if (symbol < 256)
        bits.put_code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        bits.put_code(symbol - 256, 7);
    else
        bits.put_code(0xC0 + symbol - 280, 8);
}

void put_match(bit_writer& bits, int length, int distance)
{
    static const int length_base[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int distance_base[] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int l = 28;
    while (length_base[l] > length)
        --l;
    put_symbol(bits, 257 + l);
    bits.put(static_cast<std::uint32_t>(length - length_base[l]), length_extra[l]);
    int d = 29;
    while (distance_base[d] > distance)
        --d;
    bits.put_code(static_cast<std::uint32_t>(d), 5);
    bits.put(static_cast<std::uint32_t>(distance - distance_base[d]), d < 4 ? 0 : d / 2 - 1);
}

// A zlib stream of raw in one block of deflate's fixed codes, each byte either a literal or
// part of the longest match found at a few distances: the last 1 to 4 bytes (runs of a colour
// in any pixel format) and the row above (stride bytes back). An icon is mostly runs of black.
std::vector<std::uint8_t> zlib_fixed(const std::vector<std::uint8_t>& raw, std::size_t stride)
{
    std::vector<std::uint8_t> z{0x78, 0x01};
    bit_writer bits(z);
    bits.put(1, 1);  // BFINAL
    bits.put(1, 2);  // BTYPE 01, fixed codes
    const std::size_t distances[] = {1, 2, 3, 4, stride};
    for (std::size_t at = 0; at < raw.size();) {
        std::size_t best = 0, best_distance = 0;
        for (std::size_t d : distances) {
            if (d == 0 || d > at || d > 32768)
                continue;
            std::size_t n = 0;
            while (n < 258 && at + n < raw.size() && raw[at + n] == raw[at + n - d])
                ++n;
            if (n > best)
                best = n, best_distance = d;
        }
        if (best >= 3) {
            put_match(bits, static_cast<int>(best), static_cast<int>(best_distance));
            at += best;
        } else {
            put_symbol(bits, raw[at]);
            ++at;
        }
    }
    put_symbol(bits, 256);  // end of block
    put_be32(z, adler32(raw));
    return z;
}

void put_le16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

void put_le32(std::string& out, std::uint32_t v)
{
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

// An icon image as a bitmap: its header with the height doubled (the colour rows and the mask's
// rows), the BGRA rows bottom-up, then the AND mask, all clear, each row padded to 32 bits.
std::string ico_bitmap(const picture& pic)
{
    const std::uint32_t w = static_cast<std::uint32_t>(pic.width);
    const std::uint32_t h = static_cast<std::uint32_t>(pic.height);
    const std::uint32_t mask_row = (w + 31) / 32 * 4;
    std::string out;
    put_le32(out, 40);
    put_le32(out, w);
    put_le32(out, 2 * h);
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, 0);   // BI_RGB
    put_le32(out, w * h * 4 + mask_row * h);
    for (int i = 0; i < 4; ++i)
        put_le32(out, 0);  // resolution, palette
    for (int y = pic.height - 1; y >= 0; --y) {
        for (int x = 0; x < pic.width; ++x) {
            const std::uint32_t c = pic.rgb[static_cast<std::size_t>(y) * pic.width + x];
            put_le32(out, 0xFF000000u | c);  // little-endian: B, G, R, alpha
        }
    }
    out.append(static_cast<std::size_t>(mask_row) * h, '\0');
    return out;
}

// The PNG file's bytes: 8-bit RGB or RGBA (fully opaque), no interlace, the image data stored
// or compressed.
std::string png(const picture& pic, bool alpha, bool compressed)
{
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<std::uint8_t> header;
    put_be32(header, static_cast<std::uint32_t>(pic.width));
    put_be32(header, static_cast<std::uint32_t>(pic.height));
    // 8 bits, RGB or RGBA, deflate, no filter, no interlace
    header.insert(header.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    put_chunk(out, "IHDR", header);

    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(pic.height) *
                (1 + (alpha ? 4 : 3) * static_cast<std::size_t>(pic.width)));
    for (int y = 0; y < pic.height; ++y) {
        raw.push_back(0);  // filter type None
        for (int x = 0; x < pic.width; ++x) {
            const std::uint32_t c = pic.rgb[static_cast<std::size_t>(y) * pic.width + x];
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                        static_cast<std::uint8_t>(c)});
            if (alpha)
                raw.push_back(0xFF);
        }
    }
    put_chunk(out, "IDAT",
              compressed
                  ? zlib_fixed(raw, 1 + (alpha ? 4 : 3) * static_cast<std::size_t>(pic.width))
                  : zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return std::string(out.begin(), out.end());
}

}  // namespace

std::string png_bytes(const picture& pic) { return png(pic, false, false); }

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

std::string ico_bytes(const std::vector<picture>& pics)
{
    std::string head, images;
    put_le16(head, 0);  // reserved
    put_le16(head, 1);  // an icon, not a cursor
    put_le16(head, static_cast<std::uint32_t>(pics.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pics.size());
    for (const picture& pic : pics) {
        const std::string image =
            pic.width <= ico_bitmap_max_size ? ico_bitmap(pic) : png(pic, true, true);
        // A size of 256 is written as 0: the field is one byte.
        head.push_back(static_cast<char>(pic.width & 0xFF));
        head.push_back(static_cast<char>(pic.height & 0xFF));
        head.push_back(0);  // not a palette image
        head.push_back(0);
        put_le16(head, 1);   // planes
        put_le16(head, 32);  // bits per pixel
        put_le32(head, static_cast<std::uint32_t>(image.size()));
        put_le32(head, offset);
        offset += static_cast<std::uint32_t>(image.size());
        images += image;
    }
    return head + images;
}

namespace {

// The .icns types for a picture of each pixel size, the point size's own first.
struct icns_type {
    int size;
    const char* types[2];
};
constexpr icns_type icns_types[] = {{16, {"icp4", nullptr}},
                                    {32, {"icp5", "ic11"}},
                                    {64, {"icp6", "ic12"}},
                                    {128, {"ic07", nullptr}},
                                    {256, {"ic08", "ic13"}}};

void put_be32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

bool icns_size(int size)
{
    for (const icns_type& t : icns_types)
        if (t.size == size)
            return true;
    return false;
}

std::string icns_bytes(const std::vector<picture>& pics)
{
    // Each element: its type, its length (the 8 bytes of both included), its data; the file
    // starts with "icns" and its whole length, all big-endian.
    std::string elements;
    for (const picture& pic : pics) {
        const std::string image = png(pic, true, true);
        for (const icns_type& t : icns_types) {
            if (t.size != pic.width)
                continue;
            for (const char* type : t.types) {
                if (!type)
                    continue;
                elements += type;
                put_be32(elements, static_cast<std::uint32_t>(8 + image.size()));
                elements += image;
            }
        }
    }
    std::string out = "icns";
    put_be32(out, static_cast<std::uint32_t>(8 + elements.size()));
    return out + elements;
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
