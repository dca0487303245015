// A small page for raster tests, with guard bytes on every side and beyond each row, so a
// write that escapes the page is caught, and pictures as rows of '#' (set) and '.' (clear).
#pragma once

#include "bgi/core/raster.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bgi::testing {

class test_page {
public:
    static constexpr std::uint8_t guard = 0xA5;

    test_page(int width, int height, int guard_columns = 4, int guard_rows = 4)
        : width_(width), height_(height), pitch_(width + guard_columns), guard_rows_(guard_rows),
          bytes_(static_cast<std::size_t>(pitch_) * (height + 2 * guard_rows), guard)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                at(x, y) = 0;
    }

    surface surf()
    {
        return {&bytes_[static_cast<std::size_t>(guard_rows_) * pitch_], width_, height_, pitch_};
    }
    clip_rect all() const { return {0, 0, width_ - 1, height_ - 1}; }

    std::uint8_t& at(int x, int y)
    {
        return bytes_[static_cast<std::size_t>(y + guard_rows_) * pitch_ + x];
    }

    // Whether every byte outside the page still holds the guard value.
    bool guards_intact() const
    {
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            const auto row = static_cast<int>(i / pitch_) - guard_rows_;
            const auto col = static_cast<int>(i % pitch_);
            const bool inside = row >= 0 && row < height_ && col < width_;
            if (!inside && bytes_[i] != guard)
                return false;
        }
        return true;
    }

    // The page as rows of '#' (non-zero) and '.' (zero).
    std::vector<std::string> picture()
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height_; ++y) {
            std::string row;
            for (int x = 0; x < width_; ++x)
                row += at(x, y) != 0 ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

private:
    int width_;
    int height_;
    int pitch_;
    int guard_rows_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace bgi::testing
