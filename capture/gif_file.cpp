// An animated two-colour GIF, written through giflib, completed by an atomic rename.
#include "capture/gif_file.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace capture {

namespace {

int write_to_file(GifFileType* gif, const GifByteType* data, int len)
{
    auto* f = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(len), f));
}

// The name as given, in quotes, with control characters shown as '?' so the message stays
// on one line whatever the name holds.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (const char c : s) q += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return q + "'";
}

}  // namespace

gif_file::~gif_file()
{
    discard();
}

void gif_file::discard()
{
    if (gif != nullptr) {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
        gif = nullptr;
    }
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        temp.clear();
    }
}

bool gif_file::fail(int gif_error, std::string& error)
{
    const int saved_errno = errno;
    // A failed write inside giflib leaves the system's reason in errno.
    const bool use_errno = (gif_error == 0 || gif_error == E_GIF_ERR_WRITE_FAILED ||
                            gif_error == E_GIF_ERR_DISK_IS_FULL) && saved_errno != 0;
    const char* reason = use_errno ? std::strerror(saved_errno)
                         : gif_error != 0 ? GifErrorString(gif_error)
                                          : "write failed";
    error = "cannot write " + quoted(target) + ": " + reason;
    discard();
    return false;
}

bool gif_file::open(const std::string& path, int w, int h, std::string& error)
{
    discard();
    target = path;
    width = w;
    height = h;
    if (path.empty()) {
        errno = ENOENT;
        return fail(0, error);
    }

    // The temporary name keeps the target's directory, so the final rename stays on one
    // file system and is atomic.
    std::vector<char> name(path.begin(), path.end());
    static const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    errno = 0;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(0, error);
    temp = name.data();

    // mkstemp makes the file private (0600); give the GIF the mode any new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return fail(0, error);
    }

    int gif_error = 0;
    gif = EGifOpen(file, write_to_file, &gif_error);
    if (gif == nullptr) return fail(gif_error, error);
    // The loop and delay extensions need GIF89a.
    EGifSetGifVersion(gif, true);

    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    if (map == nullptr) return fail(E_GIF_ERR_NOT_ENOUGH_MEM, error);
    const int ok = EGifPutScreenDesc(gif, width, height, 1, 0, map);
    GifFreeMapObject(map);
    if (ok != GIF_OK) return fail(gif->Error, error);

    // NETSCAPE2.0 application block: sub-block 1 holds the loop count, 0 for endless.
    static const GifByteType app_id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof app_id, app_id) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof loop, loop) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
        return fail(gif->Error, error);
    return true;
}

bool gif_file::put_frame(const std::uint8_t* pixels, int delay_cs, std::string& error)
{
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const std::size_t ext_len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(ext_len), ext) != GIF_OK)
        return fail(gif->Error, error);
    if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK)
        return fail(gif->Error, error);
    // EGifPutLine masks the pixels in place, hence the copy of one row at a time.
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), pixels + static_cast<std::size_t>(y) * width, row.size());
        if (EGifPutLine(gif, row.data(), width) != GIF_OK)
            return fail(gif->Error, error);
    }
    return true;
}

bool gif_file::commit(std::string& error)
{
    int gif_error = 0;
    const int ok = EGifCloseFile(gif, &gif_error);
    gif = nullptr;  // freed by EGifCloseFile whatever it returns
    if (ok != GIF_OK) return fail(gif_error, error);
    errno = 0;
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)
        return fail(0, error);
    std::FILE* f = file;
    file = nullptr;
    if (std::fclose(f) != 0) return fail(0, error);
    errno = 0;
    if (std::rename(temp.c_str(), target.c_str()) != 0) return fail(0, error);
    temp.clear();
    return true;
}

}  // namespace capture
