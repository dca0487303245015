// An animated two-colour GIF written through giflib. A regular file (or a name not taken yet)
// is written to a temporary file beside it and renamed over it only once complete, so a failed
// run leaves nothing behind and an existing file stays whole until then. The temporary file is
// an unnamed one (O_TMPFILE) where the file system has them, so even a run killed outright
// leaves nothing; else a hidden ".snowfall-XXXXXX". Anything else (a FIFO, a device, "-" for
// standard output) is written to directly.
// Knows nothing of the BGI layer: it takes pictures of 0/1 pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <signal.h>

struct GifFileType;

namespace capture {

class gif_file {
public:
    gif_file() = default;
    gif_file(const gif_file&) = delete;
    gif_file& operator=(const gif_file&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~gif_file();

    // Opens the output and writes the GIF header: a width x height screen with the colour
    // table {black, white} and an endless loop. path "-" is standard output. A symbolic link
    // is followed, so the file it names is replaced and the link stays; a link that /proc
    // serves (/dev/stdout, /dev/fd/N) names an open descriptor and is written to directly.
    // A directory or a terminal is refused, and so is a file that could not be replaced at
    // the end: one this user may not write (root may, as with cp), another user's file in a
    // sticky directory, or one in a folder where this user may make no file. On failure returns
    // false with error set to one line, and nothing is left on disk.
    // The open of a FIFO or a device may wait (a FIFO's for a reader): meanwhile the signal mask
    // is waiting_mask when one is given, so that a caller holding signals back around open, for
    // the temporary file's sake, is still ended by them there, as `cat > fifo` is. No
    // temporary file exists while it waits.
    bool open(const std::string& path, int width, int height, std::string& error,
              const sigset_t* waiting_mask = nullptr);

    // Appends one picture of width * height pixels, row by row, each 0 (black) or 1 (white),
    // shown for delay_cs hundredths of a second.
    bool put_frame(const std::uint8_t* pixels, int delay_cs, std::string& error);

    // Finishes the GIF and, for a regular file, renames it over the target.
    bool commit(std::string& error);

    // The named temporary file while one exists: its name (else empty), in the directory
    // open on temp_dir().
    const std::string& temp_name() const { return temp; }
    int temp_dir() const { return dir_fd; }

    // Whether the GIF goes to the file that descriptor fd is open on (standard output, say).
    bool writes_to(int fd) const;

private:
    bool fail(int gif_error, std::string& error);
    bool open_replacement(const std::string& path, std::string& error);
    void discard();

    std::string target;  // as the user named it, for messages
    // A replaced file's directory, and in it the file renamed over at commit (empty when
    // written directly) and the temporary file. Named from the directory, so that a temporary
    // name fits wherever the target's does.
    int dir_fd = -1;
    std::string replaced;
    std::string temp;
    // Whether the temporary file is unnamed, and a descriptor of its own on it, which keeps it
    // alive past the stream's close until it is linked in.
    bool unnamed = false;
    int unnamed_fd = -1;
    std::FILE* file = nullptr;
    GifFileType* gif = nullptr;
    int width = 0;
    int height = 0;
};

}  // namespace capture
