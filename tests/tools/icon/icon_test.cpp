// snowfall_icon as the build runs it: its PNG decoded by libpng and its SVG's runs read back
// must both be exactly the picture the core draws here, and bad arguments leave no file.
#include <gtest/gtest.h>
#include <png.h>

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

icon::picture decode_png(const fs::path& p)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    icon::picture pic;
    if (png_image_begin_read_from_file(&image, p.c_str()) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return pic;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return pic;
    }
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        pic.rgb.push_back(std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 |
                          rgb[i + 2]);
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
    for (int size : {icon::min_size, 48, 64, icon::max_size}) {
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

        const icon::picture from_png = decode_png(png);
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
        {"64", "@/a.gif", "must end in .png, .svg or .cpp"},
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
