// An animated two-colour GIF, written through giflib; a regular file is put in place by an
// atomic rename.
#include "capture/gif_file.h"

#include "capture/quoted.h"

#include <gif_lib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace capture {

namespace {

int write_to_file(GifFileType* gif, const GifByteType* data, int len)
{
    auto* f = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(len), f));
}

// The output as the user named it, for messages: quoted(), or "standard output" for "-".
std::string named(const std::string& s) { return s == "-" ? "standard output" : quoted(s); }

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of a path: empty if it ends in '/'.
std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the process holds the capability in its effective set. Asked of the kernel rather
// than judged from the user id: root in a container may lack it.
bool has_capability(int cap)
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &head, data) != 0)
        return ::geteuid() == 0;
    return ((data[cap / 32].effective >> (cap % 32)) & 1U) != 0;
}

// Tries make on fresh names ".snowfall-XXXXXX", the Xs random, until one is not taken: make's
// result (-1 with errno when it failed for another reason) and, in name, the name it took. A
// short name of its own rather than the target's with a suffix, which could pass the longest
// name a directory takes. make returns -1 with errno EEXIST when the name is taken.
template <class Make>
int with_fresh_name(std::string& name, Make make)
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[6] = {};
        if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
            // No entropy yet, early at boot: the name need only be unused, not secret.
            const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
            const auto mix = static_cast<unsigned long long>(t) ^
                             (static_cast<unsigned long long>(::getpid()) << 20U) ^
                             static_cast<unsigned long long>(attempt) * 0x9e3779b97f4a7c15ULL;
            for (std::size_t i = 0; i < sizeof noise; ++i)
                noise[i] = static_cast<unsigned char>(mix >> (8 * i));
        }
        std::string candidate = ".snowfall-";
        for (const unsigned char n : noise)
            candidate += chars[n % (sizeof chars - 1)];
        const int made = make(candidate);
        if (made >= 0) {
            name = candidate;
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;  // errno is EEXIST
}

// A new, private file with a fresh name in the directory open on dir_fd: its descriptor.
int create_temp(int dir_fd, std::string& name)
{
    return with_fresh_name(name, [dir_fd](const std::string& candidate) {
        return ::openat(dir_fd, candidate.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in the directory open on dir_fd (O_TMPFILE), given a name only once it is
// complete, so a run killed outright (SIGKILL, a crash) leaves nothing behind. -1 where the
// file system has no such files, or where it could not be named later: that takes /proc, or
// the right to link any open file (CAP_DAC_READ_SEARCH).
int open_unnamed(int dir_fd)
{
    const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::access(proc_fd_path(fd).c_str(), F_OK) == 0 || has_capability(CAP_DAC_READ_SEARCH))
        return fd;
    ::close(fd);
    return -1;
}

// Gives the unnamed file open on fd the name in the directory open on dir_fd; -1 with errno
// (EEXIST when the name is taken) if it cannot.
int link_unnamed(int fd, int dir_fd, const std::string& name)
{
    if (::linkat(AT_FDCWD, proc_fd_path(fd).c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    return ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH);
}

// Where a path's output goes, found before anything is written.
struct destination {
    enum { replace, direct, refused } kind = refused;
    std::string path;  // replace: the regular file (or free name) at the end of any links
    int error = 0;     // refused: the reason, as an errno value
};

destination resolve(const std::string& path)
{
    destination d;
    std::string p = path;
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                d.error = errno;
                return d;
            }
            d.kind = destination::replace;  // a new file; a missing directory fails later
            d.path = p;
            return d;
        }
        if (S_ISLNK(st.st_mode)) {
            // /proc's links (behind /dev/stdout and /dev/fd/N) name open descriptors: a pipe,
            // a terminal, a file some shell opened. Open them; never put a file in their place.
            struct statfs fs {};
            if (::statfs(directory_of(p).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) {
                d.kind = destination::direct;
                d.path = path;
                return d;
            }
            std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
            if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
                d.error = n < 0 ? errno : ENAMETOOLONG;
                return d;
            }
            const std::string to(buf.data(), static_cast<std::size_t>(n));
            if (to.empty() || to[0] != '/') {
                p = directory_of(p);
                p += '/';
                p += to;
            } else {
                p = to;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            d.error = EISDIR;
            return d;
        }
        if (S_ISREG(st.st_mode)) {
            d.kind = destination::replace;
            d.path = p;
            return d;
        }
        d.kind = destination::direct;  // a FIFO, a device, a socket
        d.path = p;
        return d;
    }
    d.error = ELOOP;
    return d;
}

}  // namespace

gif_file::~gif_file() { discard(); }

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
        ::unlinkat(dir_fd, temp.c_str(), 0);
        temp.clear();
    }
    if (unnamed_fd >= 0) {
        ::close(unnamed_fd);
        unnamed_fd = -1;
    }
    unnamed = false;
    if (dir_fd >= 0) {
        ::close(dir_fd);
        dir_fd = -1;
    }
    replaced.clear();
}

bool gif_file::fail(int gif_error, std::string& error)
{
    const int saved_errno = errno;
    // A failed write inside giflib leaves the system's reason in errno.
    const bool use_errno = (gif_error == 0 || gif_error == E_GIF_ERR_WRITE_FAILED ||
                            gif_error == E_GIF_ERR_DISK_IS_FULL) &&
                           saved_errno != 0;
    const char* reason = use_errno        ? std::strerror(saved_errno)
                         : gif_error != 0 ? GifErrorString(gif_error)
                                          : "write failed";
    error = "cannot write " + named(target) + ": " + reason;
    discard();
    return false;
}

bool gif_file::open_replacement(const std::string& path, std::string& error)
{
    // The temporary file goes in the target's directory, so the final rename stays on one
    // file system and is atomic.
    const std::string base = base_of(path);
    errno = 0;
    dir_fd = ::open(directory_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return fail(0, error);
    if (base.empty()) {
        errno = EISDIR;
        return fail(0, error);
    }
    struct stat dir_st {
    }, st{};
    if (::fstat(dir_fd, &dir_st) != 0)
        return fail(0, error);
    const bool exists = ::fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return fail(0, error);

    // The rename at the end would replace a file the user may not write, the way neither the
    // shell's > nor cp would; and in a sticky directory it fails after all the rendering.
    // Both are refused now, with the user's own rights (root's included).
    if (exists) {
        errno = 0;
        if (::faccessat(dir_fd, base.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(0, error);
        const uid_t me = ::geteuid();
        if ((dir_st.st_mode & S_ISVTX) != 0 && me != st.st_uid && me != dir_st.st_uid &&
            !has_capability(CAP_FOWNER)) {
            error = "cannot write " + named(target) + ": " + std::strerror(EPERM) +
                    " (another user's file, in a sticky directory)";
            discard();
            return false;
        }
    }

    // An unnamed file where the file system has them, else a named one that only a kill
    // outright leaves behind (the signals that can be caught remove it).
    errno = 0;
    int fd = open_unnamed(dir_fd);
    unnamed = fd >= 0;
    if (fd < 0)
        fd = create_temp(dir_fd, temp);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && exists) {
        // The file may be written, the folder not: say which, and how to write into the file
        // itself, since the shell's > and cp would.
        error = "cannot write " + named(target) + ": no new file may be made in the folder " +
                quoted(directory_of(path)) + " (" + std::strerror(errno) +
                "), and the GIF replaces the file whole; '- > " + named(target).substr(1) +
                " writes into the file instead";
        discard();
        return false;
    }
    if (fd < 0)
        return fail(0, error);
    replaced = base;
    // Kept open past the stream's close: the file lives only as long as a descriptor does.
    if (unnamed) {
        unnamed_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (unnamed_fd < 0) {
            ::close(fd);
            return fail(0, error);
        }
    }

    // The new file is private (0600) and ours. One that replaces a file keeps its permission
    // bits, then its owner and group where this user may set them (root may; anyone may keep
    // a group they are in); the mode first, as a file given away may no longer be ours to
    // change. A new file gets the mode any new file would get.
    if (exists) {
        ::fchmod(fd, st.st_mode & 0777);
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Neither: the file is this user's, as any they make.
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return fail(0, error);
    }
    return true;
}

bool gif_file::open(const std::string& path, int w, int h, std::string& error,
                    const sigset_t* waiting_mask)
{
    discard();
    target = path;
    replaced.clear();
    width = w;
    height = h;
    if (path.empty()) {
        errno = ENOENT;
        return fail(0, error);
    }

    if (path == "-") {
        const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (file == nullptr) {
            if (fd >= 0)
                ::close(fd);
            return fail(0, error);
        }
    } else {
        const destination d = resolve(path);
        if (d.kind == destination::refused) {
            errno = d.error;
            return fail(0, error);
        }
        if (d.kind == destination::replace) {
            if (!open_replacement(d.path, error))
                return false;
        } else {
            sigset_t held;
            if (waiting_mask != nullptr)
                ::pthread_sigmask(SIG_SETMASK, waiting_mask, &held);
            errno = 0;
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
            const int open_errno = errno;
            if (waiting_mask != nullptr)
                ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
            errno = open_errno;
            file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
            if (file == nullptr) {
                if (fd >= 0)
                    ::close(fd);
                return fail(0, error);
            }
        }
    }
    if (::isatty(::fileno(file))) {
        error = "refusing to write a GIF to a terminal (" + named(target) + ")";
        discard();
        return false;
    }

    int gif_error = 0;
    gif = EGifOpen(file, write_to_file, &gif_error);
    if (gif == nullptr)
        return fail(gif_error, error);
    // The loop and delay extensions need GIF89a.
    EGifSetGifVersion(gif, true);

    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    if (map == nullptr)
        return fail(E_GIF_ERR_NOT_ENOUGH_MEM, error);
    const int ok = EGifPutScreenDesc(gif, width, height, 1, 0, map);
    GifFreeMapObject(map);
    if (ok != GIF_OK)
        return fail(gif->Error, error);

    // NETSCAPE2.0 application block: sub-block 1 holds the loop count, 0 for endless.
    static const GifByteType app_id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof app_id, app_id) != GIF_OK ||
        EGifPutExtensionBlock(gif, sizeof loop, loop) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
        return fail(gif->Error, error);
    // Sent now, so that an output that takes nothing (a full disk, /dev/full, a pipe with no
    // reader) fails before anything is rendered.
    errno = 0;
    if (std::fflush(file) != 0)
        return fail(0, error);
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
    if (ok != GIF_OK)
        return fail(gif_error, error);
    errno = 0;
    // Only a file about to be renamed into place needs to be on disk first; fsync fails on
    // a pipe or a terminal.
    if (std::fflush(file) != 0 || (!replaced.empty() && ::fsync(::fileno(file)) != 0))
        return fail(0, error);
    std::FILE* f = file;
    file = nullptr;
    if (std::fclose(f) != 0)
        return fail(0, error);
    if (replaced.empty())
        return true;
    errno = 0;
    if (unnamed) {
        // Named at once where the name is free; else under a fresh name, renamed over the
        // file it replaces.
        const int fd = unnamed_fd;
        const bool linked = link_unnamed(fd, dir_fd, replaced) == 0;
        if (!linked && errno == EEXIST)
            with_fresh_name(temp,
                            [&](const std::string& c) { return link_unnamed(fd, dir_fd, c); });
        ::close(unnamed_fd);
        unnamed_fd = -1;
        if (linked) {
            ::close(dir_fd);
            dir_fd = -1;
            return true;
        }
        if (temp.empty())
            return fail(0, error);
    }
    if (::renameat(dir_fd, temp.c_str(), dir_fd, replaced.c_str()) != 0)
        return fail(0, error);
    temp.clear();
    ::close(dir_fd);
    dir_fd = -1;
    return true;
}

bool gif_file::writes_to(int fd) const
{
    struct stat mine {
    }, other{};
    return file != nullptr && ::fstat(::fileno(file), &mine) == 0 && ::fstat(fd, &other) == 0 &&
           mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

}  // namespace capture
