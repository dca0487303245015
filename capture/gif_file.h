// An animated two-colour GIF written through giflib to a temporary file beside its target
// and renamed over the target only once complete, so a failed run leaves nothing behind.
// Knows nothing of the BGI layer: it takes pictures of 0/1 pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct GifFileType;

namespace capture {

class gif_file {
public:
    gif_file() = default;
    gif_file(const gif_file&) = delete;
    gif_file& operator=(const gif_file&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~gif_file();

    // Creates the temporary file beside path and writes the GIF header: a width x height
    // screen with the colour table {black, white} and an endless loop. On failure returns
    // false with error set to one line, and nothing is left on disk.
    bool open(const std::string& path, int width, int height, std::string& error);

    // Appends one picture of width * height pixels, row by row, each 0 (black) or 1 (white),
    // shown for delay_cs hundredths of a second.
    bool put_frame(const std::uint8_t* pixels, int delay_cs, std::string& error);

    // Finishes the GIF and renames it over the target.
    bool commit(std::string& error);

    // The temporary file's name while one exists, else empty.
    const std::string& temp_path() const { return temp; }

private:
    bool fail(int gif_error, std::string& error);
    void discard();

    std::string target;
    std::string temp;
    std::FILE* file = nullptr;
    GifFileType* gif = nullptr;
    int width = 0;
    int height = 0;
};

}  // namespace capture
