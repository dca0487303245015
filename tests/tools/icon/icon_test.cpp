// snowfall_icon as the build runs it: its PNG decoded by libpng, its SVG's runs read back and
// each image of its Windows icon file must all be exactly the picture the core draws here, and
// bad arguments leave no file.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/scratch_dir.h"
#include "tools/icon/icon.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;

using test_support::slurp;

class icon_dir : public test_support::scratch_dir {
protected:
    icon_dir() : scratch_dir("snowfall-icon-test") {}

    // Runs snowfall_icon with these two arguments; its status, and what it wrote to stderr.
    int run(const std::string& size, const std::string& out, std::string& err)
    {
        const fs::path err_path = dir / ".stderr";
        const std::string command = std::string("'") + SNOWFALL_ICON_EXE + "' '" + size + "' '" +
                                    out + "' 2>'" + err_path.string() + "'";
        const int status = std::system(command.c_str());
        err = slurp(err_path);
        fs::remove(err_path);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// An icon's PNG must carry an opaque alpha channel (Windows takes none for transparent); the
// desktop icons need none.
icon::picture decode_png(const std::string& bytes, bool with_alpha = false)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    icon::picture pic;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return pic;
    }
    EXPECT_EQ((image.format & PNG_FORMAT_FLAG_ALPHA) != 0, with_alpha);
    image.format = with_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const std::size_t channels = with_alpha ? 4 : 3;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return pic;
    }
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + channels - 1 < rgb.size(); i += channels) {
        pic.rgb.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 |
                          rgb[i + 2]);
        if (with_alpha && rgb[i + 3] != 0xFF) {
            ADD_FAILURE() << "alpha " << int{rgb[i + 3]} << " at pixel " << i / channels;
            return pic;
        }
    }
    return pic;
}

std::uint32_t le(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

// An icon file's bitmap image, as Windows reads it: the header, the BGRA rows bottom-up, the
// AND mask. Fails on any pixel not fully opaque, in the alpha or in the mask.
icon::picture decode_ico_bitmap(const std::string& b, int size)
{
    icon::picture pic;
    EXPECT_EQ(le(b, 0, 4), 40u);
    EXPECT_EQ(le(b, 4, 4), static_cast<std::uint32_t>(size));
    EXPECT_EQ(le(b, 8, 4), static_cast<std::uint32_t>(2 * size)) << "colour rows and mask rows";
    EXPECT_EQ(le(b, 14, 2), 32u);
    EXPECT_EQ(le(b, 16, 4), 0u) << "BI_RGB";
    const std::size_t mask_row = (static_cast<std::size_t>(size) + 31) / 32 * 4;
    const std::size_t pixels = static_cast<std::size_t>(size) * size;
    if (b.size() != 40 + pixels * 4 + mask_row * size) {
        ADD_FAILURE() << "image of " << b.size() << " bytes";
        return pic;
    }
    pic.width = pic.height = size;
    pic.rgb.resize(pixels);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint32_t bgra =
                le(b, 40 + (static_cast<std::size_t>(size - 1 - y) * size + x) * 4, 4);
            EXPECT_EQ(bgra >> 24, 0xFFu) << x << "," << y;
            pic.rgb[static_cast<std::size_t>(y) * size + x] = bgra & 0xFFFFFF;
        }
    }
    EXPECT_EQ(b.find_first_not_of('\0', 40 + pixels * 4), std::string::npos) << "mask not clear";
    return pic;
}

// Paints the SVG's background rectangle and its paths of one-pixel-high runs.
icon::picture read_svg(const std::string& svg)
{
    icon::picture pic;
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex("<svg [^>]*width=\"(\\d+)\" height=\"(\\d+)\""))) {
        ADD_FAILURE() << "no size: " << svg;
        return pic;
    }
    pic.width = std::stoi(m[1]);
    pic.height = std::stoi(m[2]);
    if (!std::regex_search(
            svg, m,
            std::regex("<rect width=\"(\\d+)\" height=\"(\\d+)\" fill=\"#([0-9A-F]{6})\"/>")) ||
        std::stoi(m[1]) != pic.width || std::stoi(m[2]) != pic.height) {
        ADD_FAILURE() << "no background: " << svg;
        return pic;
    }
    pic.rgb.assign(static_cast<std::size_t>(pic.width) * pic.height, std::stoul(m[3], nullptr, 16));
    const std::regex path("<path fill=\"#([0-9A-F]{6})\" d=\"([^\"]*)\"/>");
    const std::regex run("M(\\d+) (\\d+)h(\\d+)v1h-(\\d+)z");
    for (std::sregex_iterator p(svg.begin(), svg.end(), path), end; p != end; ++p) {
        const std::uint32_t colour = std::stoul((*p)[1], nullptr, 16);
        const std::string d = (*p)[2];
        std::size_t covered = 0;
        for (std::sregex_iterator r(d.begin(), d.end(), run); r != end; ++r) {
            const int x = std::stoi((*r)[1]), y = std::stoi((*r)[2]), w = std::stoi((*r)[3]);
            EXPECT_EQ(std::stoi((*r)[4]), w) << (*r)[0];
            EXPECT_TRUE(y < pic.height && x + w <= pic.width) << (*r)[0];
            for (int i = 0; i < w && y < pic.height && x + i < pic.width; ++i)
                pic.rgb[static_cast<std::size_t>(y) * pic.width + x + i] = colour;
            covered += (*r)[0].length();
        }
        EXPECT_EQ(covered, d.size()) << "something else in the path: " << d;
    }
    return pic;
}

TEST(icon, one_white_flake_on_black_clear_of_the_edges)
{
    for (int size : {icon::min_size, 24, 32, 48, 64, 96, 128, 256, icon::max_size}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const icon::picture pic = icon::draw_icon(size);
        ASSERT_EQ(pic.width, size);
        ASSERT_EQ(pic.height, size);
        ASSERT_EQ(pic.rgb.size(), static_cast<std::size_t>(size) * size);
        int left = size, right = -1, top = size, bottom = -1;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::uint32_t c = pic.rgb[static_cast<std::size_t>(y) * size + x];
                ASSERT_TRUE(c == black || c == white) << std::hex << c;
                if (c != white)
                    continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
        // The flake spans most of the square but leaves a black border all round.
        EXPECT_GT(left, 0);
        EXPECT_GT(top, 0);
        EXPECT_LT(right, size - 1);
        EXPECT_LT(bottom, size - 1);
        EXPECT_GE(right - left, size * 2 / 3);
        EXPECT_GE(bottom - top, size * 2 / 3);
    }
}

// The sizes the Windows icon and the desktop's hicolor theme hold.
const int icon_sizes[] = {16, 24, 32, 48, 64, 96, 128, 256};

// The white line across the ray that points right (along the centre row), three quarters along
// it, beyond the ring: its width in pixels, 0 if the centre row is black there.
int ray_width(const icon::picture& pic)
{
    const int size = pic.width;
    const int x = size / 2 + size * 7 / 16 * 3 / 4;
    const auto lit = [&](int y) {
        return y >= 0 && y < size && pic.rgb[static_cast<std::size_t>(y) * size + x] == white;
    };
    if (!lit(size / 2))
        return 0;
    int top = size / 2, bottom = size / 2;
    while (lit(top - 1))
        --top;
    while (lit(bottom + 1))
        ++bottom;
    return bottom - top + 1;
}

// The picture reduced to size x size as a box filter reduces it (what Windows does with the
// next larger image when it has none of the size it shows): each pixel the mean of the area it
// covers. The grey level of the brightest pixel, 0 to 255.
int reduced_peak(const icon::picture& pic, int size)
{
    const double f = static_cast<double>(pic.width) / size;
    double peak = 0;
    for (int ty = 0; ty < size; ++ty) {
        for (int tx = 0; tx < size; ++tx) {
            double sum = 0;
            for (int y = static_cast<int>(ty * f); y < pic.height && y < (ty + 1) * f; ++y) {
                const double h =
                    std::min<double>(y + 1, (ty + 1) * f) - std::max<double>(y, ty * f);
                for (int x = static_cast<int>(tx * f); x < pic.width && x < (tx + 1) * f; ++x) {
                    const double w =
                        std::min<double>(x + 1, (tx + 1) * f) - std::max<double>(x, tx * f);
                    sum += (pic.rgb[static_cast<std::size_t>(y) * pic.width + x] & 0xFF) * w * h;
                }
            }
            peak = std::max(peak, sum / (f * f));
        }
    }
    return static_cast<int>(peak + 0.5);
}

// Each size is drawn with lines of its own width: one pixel at the small sizes, about a
// thirty-second of the size above (a flake of one-pixel lines looks ever fainter as it grows).
TEST(icon, each_size_has_lines_as_wide_as_its_size_wants)
{
    for (int size : icon_sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const int width = ray_width(icon::draw_icon(size));
        if (size < 48) {
            EXPECT_EQ(width, 1);
        } else {
            EXPECT_GE(width, size / 40) << "too thin";
            EXPECT_LE(width, size / 24 + 1) << "too bold";
        }
    }
}

// Windows shows a size it has no image for by reducing the next larger one; Explorer's 96 and
// 64 views made from a 256 image of one-pixel lines came out grey (peak 198 and 159). Every
// image of two-pixel lines or more keeps full-white strokes when reduced to the next smaller
// size, and the 256 image down to 64.
TEST(icon, reduced_to_smaller_sizes_the_strokes_stay_full_white)
{
    struct row {
        int from, to;
    };
    const row rows[] = {{48, 32}, {64, 48}, {96, 64}, {128, 96}, {256, 128}, {256, 96}, {256, 64}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + " reduced to " + std::to_string(r.to));
        EXPECT_EQ(reduced_peak(icon::draw_icon(r.from), r.to), 255);
    }
    // At its own size every image's strokes are full white already.
    for (int size : icon_sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        EXPECT_EQ(reduced_peak(icon::draw_icon(size), size), 255);
    }
}

TEST_F(icon_dir, png_and_svg_hold_exactly_the_drawn_picture)
{
    for (int size : {icon::min_size, 48, 64}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const icon::picture drawn = icon::draw_icon(size);
        const fs::path png = dir / "icon.png";
        const fs::path svg = dir / "icon.svg";
        std::string err;
        ASSERT_EQ(run(std::to_string(size), png.string(), err), 0) << err;
        ASSERT_EQ(run(std::to_string(size), svg.string(), err), 0) << err;
        EXPECT_EQ(err, "");

        const icon::picture from_png = decode_png(slurp(png));
        EXPECT_EQ(from_png.width, size);
        EXPECT_EQ(from_png.height, size);
        EXPECT_EQ(from_png.rgb, drawn.rgb);
        const icon::picture from_svg = read_svg(slurp(svg));
        EXPECT_EQ(from_svg.width, size);
        EXPECT_EQ(from_svg.height, size);
        EXPECT_EQ(from_svg.rgb, drawn.rgb);
        fs::remove(png);
        fs::remove(svg);
    }
}

// The sizes a Windows build puts in its .exe, each as Windows reads it from the file: bitmaps up
// to 48, PNG above.
TEST_F(icon_dir, ico_holds_each_size_exactly_as_drawn)
{
    const auto& sizes = icon_sizes;
    const fs::path ico = dir / "icon.ico";
    std::string err;
    ASSERT_EQ(run("16,24,32,48,64,96,128,256", ico.string(), err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string b = slurp(ico);
    ASSERT_GE(b.size(), 6u + 16 * std::size(sizes));
    EXPECT_EQ(le(b, 0, 2), 0u);
    EXPECT_EQ(le(b, 2, 2), 1u) << "an icon";
    ASSERT_EQ(le(b, 4, 2), std::size(sizes));
    std::size_t end = 6 + 16 * std::size(sizes);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const int size = sizes[i];
        SCOPED_TRACE("size " + std::to_string(size));
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(le(b, entry, 1), static_cast<std::uint32_t>(size & 0xFF));
        EXPECT_EQ(le(b, entry + 1, 1), static_cast<std::uint32_t>(size & 0xFF));
        EXPECT_EQ(le(b, entry + 4, 2), 1u);
        EXPECT_EQ(le(b, entry + 6, 2), 32u);
        const std::size_t length = le(b, entry + 8, 4), offset = le(b, entry + 12, 4);
        EXPECT_EQ(offset, end) << "images one after another, in the entries' order";
        ASSERT_LE(offset + length, b.size());
        end = offset + length;
        const std::string image = b.substr(offset, length);
        const bool png = image.rfind("\x89PNG", 0) == 0;
        EXPECT_EQ(png, size > icon::ico_bitmap_max_size);
        // Compressed: mostly black, it takes a small part of its pixels' bytes.
        if (png) {
            EXPECT_LT(length, static_cast<std::size_t>(size) * size * 4 / 8);
        }
        const icon::picture got = png ? decode_png(image, true) : decode_ico_bitmap(image, size);
        const icon::picture drawn = icon::draw_icon(size);
        EXPECT_EQ(got.width, size);
        EXPECT_EQ(got.height, size);
        EXPECT_EQ(got.rgb, drawn.rgb);
    }
    EXPECT_EQ(end, b.size());
}

std::uint32_t be32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The Mac bundle's icon, read back element by element: each size under each type macOS reads
// at its pixel size, each a PNG of exactly the drawn picture.
TEST_F(icon_dir, icns_holds_each_size_under_its_types_exactly_as_drawn)
{
    const fs::path icns = dir / "icon.icns";
    std::string err;
    ASSERT_EQ(run("16,32,64,128,256", icns.string(), err), 0) << err;
    EXPECT_EQ(err, "");
    const std::string b = slurp(icns);
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(b.substr(0, 4), "icns");
    EXPECT_EQ(be32(b, 4), b.size()) << "the header's length is the file's";
    const struct {
        const char* type;
        int size;
    } want[] = {{"icp4", 16}, {"icp5", 32},  {"ic11", 32},  {"icp6", 64},
                {"ic12", 64}, {"ic07", 128}, {"ic08", 256}, {"ic13", 256}};
    std::size_t at = 8;
    for (const auto& w : want) {
        SCOPED_TRACE(w.type);
        ASSERT_LE(at + 8, b.size());
        EXPECT_EQ(b.substr(at, 4), w.type);
        const std::size_t length = be32(b, at + 4);
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, b.size());
        const std::string image = b.substr(at + 8, length - 8);
        EXPECT_EQ(image.rfind("\x89PNG", 0), 0u);
        const icon::picture got = decode_png(image, true);
        EXPECT_EQ(got.width, w.size);
        EXPECT_EQ(got.height, w.size);
        EXPECT_EQ(got.rgb, icon::draw_icon(w.size).rgb);
        at += length;
    }
    EXPECT_EQ(at, b.size()) << "nothing after the last element";

    // A size no type holds is refused, leaving no file.
    fs::remove(icns);
    EXPECT_EQ(run("16,48", icns.string(), err), 1);
    EXPECT_EQ(err, "snowfall_icon: an .icns holds the sizes 16, 32, 64, 128 and 256, not 48\n");
    EXPECT_FALSE(fs::exists(icns));
}

TEST_F(icon_dir, bad_arguments_fail_with_one_line_and_leave_nothing)
{
    struct row {
        std::string size;
        std::string out;  // "@" at the start stands for the directory
        const char* says;
    };
    const row rows[] = {
        {"15", "@/a.png", "SIZE"},
        {"481", "@/a.png", "SIZE"},
        {"64x", "@/a.png", "SIZE"},
        {"-64", "@/a.png", "SIZE"},
        {"", "@/a.png", "SIZE"},
        {"64", "@/a.gif", "must end in .png, .svg, .cpp, .ico or .icns"},
        {"16,32", "@/a.png", "SIZE"},
        {"16,257", "@/a.ico", "SIZE"},
        {"16,,32", "@/a.ico", "SIZE"},
        {"16,", "@/a.ico", "SIZE"},
        {"8,16", "@/a.ico", "SIZE"},
        {"64", "@/missing/a.png", "No such file or directory"},
        {"64", "@/taken.png", "Is a directory"},
    };
    fs::create_directory(dir / "taken.png");
    for (const row& r : rows) {
        SCOPED_TRACE("[" + r.size + "] [" + r.out + "]");
        const std::string out = r.out[0] == '@' ? dir.string() + r.out.substr(1) : r.out;
        std::string err;
        EXPECT_EQ(run(r.size, out, err), 1);
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
        EXPECT_TRUE(fs::is_empty(dir / "taken.png"));
    }
}

}  // namespace
