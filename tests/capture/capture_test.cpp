// snowfall-capture as a user runs it: the real executable, its GIF decoded with giflib, and
// its pictures checked against the pages the core holds when the same frames run here.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"
#include "capture/session.h"
#include "capture/version.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The executable built here, or another copy of it (an installed one) named by
// SNOWFALL_CAPTURE_EXE in the environment, so the same tests check what a package installs.
std::string capture_exe()
{
    const char* other = std::getenv("SNOWFALL_CAPTURE_EXE");
    return other != nullptr && *other != '\0' ? other : SNOWFALL_CAPTURE_EXE;
}

using test_support::slurp;

// Drops the capability for good: from the bounding set, which root's next exec draws from,
// and from the sets held now.
bool drop_capability(int cap)
{
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &head, data) != 0)
        return false;
    const std::uint32_t bit = 1U << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
    return ::syscall(SYS_capset, &head, data) == 0;
}

// A fresh directory per test, removed afterwards.
class capture_dir : public test_support::scratch_dir {
protected:
    capture_dir() : scratch_dir("snowfall-capture-test") {}

    struct run_result {
        int status = -1;
        std::string out;
        std::string err;
    };

    // How the child starts, beyond its arguments.
    struct run_options {
        // When given, any write past this many bytes fails, as on a full disk.
        rlim_t file_size_limit = RLIM_INFINITY;
        // Whether SIGXFSZ starts ignored; otherwise it has its default action, as a shell
        // leaves it after ulimit -f.
        bool ignore_sigxfsz = true;
        int stdout_fd = -1;  // -1: written to a file that run() reads back
        int stderr_fd = -1;  // the same
        bool close_stdout = false;
        // When given and the test runs as root, the child runs as this user (and the group of
        // the same number, with no others) instead.
        uid_t uid = no_user;
        // Root without CAP_FOWNER, as in a container that drops it.
        bool drop_fowner = false;
        // Root in a mount namespace of its own with /proc hidden, and without
        // CAP_DAC_READ_SEARCH: an unnamed file could not be linked in, so the named temporary
        // file is used. The child ends with status 125 where this cannot be set up.
        bool no_unnamed_files = false;
        std::string exe;  // empty: capture_exe()
    };
    static constexpr uid_t no_user = static_cast<uid_t>(-1);

    // Starts snowfall-capture with these arguments; its pid. Its output goes to files in the
    // test directory unless options say otherwise.
    pid_t start(const std::vector<std::string>& args) { return start(args, run_options()); }
    pid_t start(const std::vector<std::string>& args, const run_options& o)
    {
        std::vector<char*> argv;
        std::string exe = o.exe.empty() ? capture_exe() : o.exe;
        argv.push_back(exe.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out_path = (dir / ".stdout").string();
        const std::string err_path = (dir / ".stderr").string();

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o_fd = o.stdout_fd >= 0
                                 ? o.stdout_fd
                                 : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e_fd = o.stderr_fd >= 0
                                 ? o.stderr_fd
                                 : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o_fd < 0 || e_fd < 0 || ::dup2(o_fd, 1) != 1 || ::dup2(e_fd, 2) != 2)
                ::_exit(126);
            if (o.close_stdout)
                ::close(1);
            if (o.file_size_limit != RLIM_INFINITY) {
                const rlimit lim{o.file_size_limit, o.file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            // The program starts as from a shell, whatever this test was started under
            // (nohup leaves SIGHUP ignored, and the program keeps an ignored signal ignored).
            for (int sig = 1; sig < NSIG; ++sig)
                if (sig != SIGKILL && sig != SIGSTOP)
                    ::signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // Ignored stays ignored across exec: writes fail instead.
            ::signal(SIGXFSZ,
                     o.ignore_sigxfsz && o.file_size_limit != RLIM_INFINITY ? SIG_IGN : SIG_DFL);
            const rlimit no_core{0, 0};  // SIGQUIT and SIGABRT would leave a core file behind
            ::setrlimit(RLIMIT_CORE, &no_core);
            if (o.uid != no_user && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(o.uid, o.uid, o.uid) != 0 ||
                 ::setresuid(o.uid, o.uid, o.uid) != 0))
                ::_exit(126);
            if (o.drop_fowner && !drop_capability(CAP_FOWNER))
                ::_exit(126);
            if (o.no_unnamed_files &&
                (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0 ||
                 !drop_capability(CAP_DAC_READ_SEARCH)))
                ::_exit(125);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for a child from start(): its status (128 + the signal if one ended it) and what
    // it wrote to the files. With a limit, a child still running then is killed, and the
    // result says "still running" (status -1).
    run_result wait_for(pid_t pid, std::chrono::seconds limit = std::chrono::seconds::zero())
    {
        run_result r;
        if (pid < 0)
            return r;
        // Without a limit waitpid blocks, and the loop never goes round.
        const int flags = limit.count() == 0 ? 0 : WNOHANG;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int wstatus = 0;
        pid_t got = 0;
        while ((got = ::waitpid(pid, &wstatus, flags)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(10000);
        if (got == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            r.err = "still running";
            return r;
        }
        if (got != pid)
            return r;
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = slurp(dir / ".stdout");
        r.err = slurp(dir / ".stderr");
        fs::remove(dir / ".stdout");
        fs::remove(dir / ".stderr");
        return r;
    }

    // Runs snowfall-capture with these arguments and waits for it. file_size_limit, when
    // given, makes any write past that many bytes fail, as on a full disk.
    run_result run(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY)
    {
        run_options o;
        o.file_size_limit = file_size_limit;
        return wait_for(start(args, o));
    }
    run_result run(const std::vector<std::string>& args, const run_options& o)
    {
        return wait_for(start(args, o));
    }

    // The arguments, each "@" at the start of one standing for the directory.
    std::vector<std::string> in_dir(const std::vector<std::string>& args) const
    {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(!a.empty() && a[0] == '@' ? dir.string() + a.substr(1) : a);
        return out;
    }
    // The arguments as a trace names them: "[--frames] [3] ".
    static std::string traced(const std::vector<std::string>& args)
    {
        std::string name;
        for (const std::string& a : args)
            name += "[" + a + "] ";
        return name;
    }

    std::set<std::string> listing() const { return listing(dir); }
    static std::set<std::string> listing(const fs::path& under)
    {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(under))
            names.insert(e.path().lexically_relative(under).string());  // links as themselves
        return names;
    }
};

struct gif_closer {
    void operator()(GifFileType* g) const
    {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    }
};
using gif_ptr = std::unique_ptr<GifFileType, gif_closer>;

gif_ptr slurp_gif(const fs::path& p)
{
    int error = 0;
    gif_ptr g(DGifOpenFileName(p.c_str(), &error));
    if (g == nullptr) {
        ADD_FAILURE() << "DGifOpenFileName: " << GifErrorString(error);
        return g;
    }
    if (DGifSlurp(g.get()) != GIF_OK) {
        ADD_FAILURE() << "DGifSlurp: " << GifErrorString(g->Error);
        return nullptr;
    }
    return g;
}

// The loop count of the NETSCAPE2.0 block ahead of the first picture, or -1 without one.
int loop_count(const GifFileType& g)
{
    if (g.ImageCount < 1)
        return -1;
    const SavedImage& first = g.SavedImages[0];
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& app = first.ExtensionBlocks[i];
        const ExtensionBlock& sub = first.ExtensionBlocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::string(reinterpret_cast<const char*>(app.Bytes), 11) == "NETSCAPE2.0" &&
            sub.Function == CONTINUE_EXT_FUNC_CODE && sub.ByteCount == 3 && sub.Bytes[0] == 1)
            return sub.Bytes[1] | sub.Bytes[2] << 8;
    }
    return -1;
}

TEST_F(capture_dir, gif_holds_every_kth_frame_at_the_stated_delay)
{
    struct row {
        std::vector<std::string> args;
        int pictures;
        int delay_cs;
    };
    const row rows[] = {
        {{}, 123, 2},  // the defaults: frames 1, 5, ..., 489 of 490
        {{"--frames", "10", "--every", "1"}, 10, 2},
        {{"--frames", "9", "--every", "4"}, 3, 2},
        {{"--frames", "8", "--every", "4"}, 2, 2},
        {{"--frames", "13", "--every", "6"}, 3, 3},
        {{"--frames", "1", "--every", "40"}, 1, 20},
    };
    for (const row& r : rows) {
        std::string name;
        for (const std::string& a : r.args)
            name += a + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> args = r.args;
        args.push_back((dir / "out.gif").string());
        const run_result res = run(args);
        ASSERT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(res.err, "");

        const gif_ptr g = slurp_gif(dir / "out.gif");
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->SWidth, 640);
        EXPECT_EQ(g->SHeight, 480);
        ASSERT_NE(g->SColorMap, nullptr);
        ASSERT_EQ(g->SColorMap->ColorCount, 2);
        const GifColorType& black = g->SColorMap->Colors[0];
        const GifColorType& white = g->SColorMap->Colors[1];
        EXPECT_EQ(black.Red + black.Green + black.Blue, 0);
        EXPECT_EQ(white.Red & white.Green & white.Blue, 255);
        EXPECT_EQ(loop_count(*g), 0);
        ASSERT_EQ(g->ImageCount, r.pictures);
        for (int i = 0; i < g->ImageCount; ++i) {
            const GifImageDesc& d = g->SavedImages[i].ImageDesc;
            EXPECT_EQ(d.Left, 0);
            EXPECT_EQ(d.Top, 0);
            EXPECT_EQ(d.Width, 640);
            EXPECT_EQ(d.Height, 480);
            GraphicsControlBlock gcb{};
            ASSERT_EQ(DGifSavedExtensionToGCB(g.get(), i, &gcb), GIF_OK);
            EXPECT_EQ(gcb.DelayTime, r.delay_cs);
        }
        EXPECT_EQ(listing(), std::set<std::string>{"out.gif"});
        fs::remove(dir / "out.gif");
    }
}

TEST_F(capture_dir, same_seed_gives_identical_files)
{
    const std::string a = (dir / "a.gif").string();
    const std::string b = (dir / "b.gif").string();
    const std::string c = (dir / "c.gif").string();
    ASSERT_EQ(run({"--frames", "40", "--seed", "5", a}).status, 0);
    ASSERT_EQ(run({"--frames", "40", "--seed", "5", b}).status, 0);
    ASSERT_EQ(run({"--frames", "40", "--seed", "6", c}).status, 0);
    const std::string first = slurp(a);
    EXPECT_GT(first.size(), 0u);
    EXPECT_EQ(first, slurp(b));
    EXPECT_NE(first, slurp(c));
}

// The executable's pictures against the frames run in this process with the same seed:
// picture k must be the visual page after frame 1 + k * every, black 0 and white 1.
TEST_F(capture_dir, each_picture_equals_the_visual_page_after_its_frame)
{
    constexpr int frames = 25;
    constexpr int every = 3;
    constexpr unsigned seed = 11;
    const fs::path out = dir / "out.gif";
    const run_result res =
        run({"--frames", std::to_string(frames), "--every", std::to_string(every), "--seed",
             std::to_string(seed), out.string()});
    ASSERT_EQ(res.status, 0) << res.err;
    const gif_ptr g = slurp_gif(out);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->ImageCount, (frames - 1) / every + 1);

    capture::session here(seed);  // prints the display's status line, as the executable did
    std::vector<std::uint8_t> page(bgi::page_width * bgi::page_height);
    std::set<std::vector<std::uint8_t>> distinct;
    for (int frame = 1; frame <= frames; ++frame) {
        here.next_frame();
        if ((frame - 1) % every != 0)
            continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        bgi::inspect::copy_page(bgi::inspect::visual_page(), page.data());
        const SavedImage& pic = g->SavedImages[(frame - 1) / every];
        std::size_t white = 0;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < page.size(); ++i) {
            ASSERT_TRUE(page[i] == 0 || page[i] == 15) << "colour " << int(page[i]);
            white += page[i] != 0;
            mismatches += pic.RasterBits[i] != (page[i] != 0 ? 1 : 0);
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(white, 0u);  // a blank page on both sides would prove nothing
        distinct.insert(page);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(g->ImageCount));
}

// Each row runs in a directory holding a file "file" (text "keep") and an empty
// subdirectory "sub"; a failed run must leave exactly these behind, untouched.
TEST_F(capture_dir, bad_input_fails_with_one_line_and_leaves_nothing)
{
    struct row {
        std::vector<std::string> args;  // "@" at the start of an argument stands for the directory
        int status;
        const char* says;
        rlim_t file_size_limit = RLIM_INFINITY;
        bool ignore_sigxfsz = true;
    };
    const row rows[] = {
        {{"--bogus", "@/a.gif"}, 2, "unknown option '--bogus'"},
        {{"-f", "3", "@/a.gif"}, 2, "unknown option '-f'"},
        {{"--frames", "abc", "@/a.gif"}, 2, "--frames"},
        {{"--frames", "-1", "@/a.gif"}, 2, "--frames"},
        {{"--frames", "0", "@/a.gif"}, 2, "--frames"},
        {{"--frames", "", "@/a.gif"}, 2, "--frames"},
        {{"--frames", "1000001", "@/a.gif"}, 2, "--frames"},
        {{"--frames", "99999999999999999999999", "@/a.gif"}, 2, "--frames"},
        {{"--every", "0", "@/a.gif"}, 2, "--every"},
        {{"--every", "3x", "@/a.gif"}, 2, "--every"},
        {{"--seed", "4294967296", "@/a.gif"}, 2, "--seed"},
        {{"--seed", "+5", "@/a.gif"}, 2, "--seed"},
        {{"@/a.gif", "--frames"}, 2, "--frames needs a value"},
        {{}, 2, "no output file"},
        {{"--frames", "3"}, 2, "no output file"},
        {{"@/a.gif", "@/b.gif"}, 2, "more than one output file"},
        {{"--frames", "2", "@/missing/a.gif"}, 1, "No such file or directory"},
        {{"--frames", "2", "@/file/a.gif"}, 1, "Not a directory"},
        {{"--frames", "2", "@/sub"}, 1, "Is a directory"},
        {{"--frames", "2", ""}, 1, "cannot write ''"},
        {{"--frames", "20", "@/file"}, 1, "File too large", 20000},
        {{"--frames", "2", "@/file/"}, 1, "Not a directory"},
        // ulimit -f 100 as a shell leaves it: SIGXFSZ not ignored, yet the write fails and the
        // temporary file goes.
        {{"--frames", "200", "@/file"}, 1, "File too large", 102400, false},
    };
    for (const row& r : rows) {
        const std::vector<std::string> args = in_dir(r.args);
        SCOPED_TRACE(traced(r.args));
        fs::create_directory(dir / "sub");
        {
            std::ofstream(dir / "file") << "keep";
        }

        run_options o;
        o.file_size_limit = r.file_size_limit;
        o.ignore_sigxfsz = r.ignore_sigxfsz;
        const run_result res = run(args, o);
        EXPECT_EQ(res.status, r.status);
        ASSERT_FALSE(res.err.empty());
        EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << res.err;  // one line
        EXPECT_NE(res.err.find(r.says), std::string::npos) << res.err;
        if (r.status == 2) {
            EXPECT_NE(res.err.find("usage: snowfall-capture"), std::string::npos);
            EXPECT_EQ(res.out, "");  // refused before the display opens
        }
        // A bad path (a directory too) is refused before the display opens and anything is
        // rendered; only a write past the size limit gets that far.
        if (r.file_size_limit == RLIM_INFINITY) {
            EXPECT_EQ(res.out, "");
        }
        EXPECT_EQ(listing(), (std::set<std::string>{"file", "sub"}));
        EXPECT_EQ(slurp(dir / "file"), "keep");
    }
}

// Whether s is one line, ended by its newline, with no control character in it.
bool one_printable_line(const std::string& s)
{
    if (s.empty() || s.back() != '\n')
        return false;
    return std::none_of(s.begin(), s.end() - 1,
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Line breaks and escape sequences in the arguments (an option, a value, a file name) are shown
// as '?' in the one line that names them: the line stays one, and nothing reaches the terminal.
TEST_F(capture_dir, control_characters_in_the_arguments_stay_out_of_the_message)
{
    struct row {
        std::vector<std::string> args;  // "@" at the start of an argument stands for the directory
        int status;
        const char* says;
    };
    const row rows[] = {
        {{"--bogus\n\x1b[31m", "@/a.gif"}, 2, "unknown option '--bogus??[31m'"},
        {{"--frames", "1\n\x1b[31m", "@/a.gif"}, 2, ", not '1??[31m'"},
        {{"--seed", "\r\x1b[2J", "@/a.gif"}, 2, ", not '??[2J'"},
        {{"@/a\n.gif", "@/b\x1b[31m.gif"}, 2, "/a?.gif', '"},
        {{"@/a.gif", "@/b\x1b[31m.gif"}, 2, "/b?[31m.gif')"},
        {{"--frames", "2", "@/missing\n\x1b[31m/a.gif"}, 1, "/missing??[31m/a.gif'"},
    };
    for (const row& r : rows) {
        const std::vector<std::string> args = in_dir(r.args);
        SCOPED_TRACE(traced(r.args));
        const run_result res = run(args);
        EXPECT_EQ(res.status, r.status);
        EXPECT_TRUE(one_printable_line(res.err)) << res.err;
        EXPECT_EQ(res.err.rfind("snowfall-capture: ", 0), 0u) << res.err;
        EXPECT_NE(res.err.find(r.says), std::string::npos) << res.err;
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(listing(), std::set<std::string>{});
    }
}

// --version prints the name and the build's version alone; --help starts with the same and
// goes on with the usage. Either wins over anything after it and writes no file.
TEST_F(capture_dir, version_and_help_name_the_build_version)
{
    const std::string name = std::string("snowfall-capture ") + capture::version;
    ASSERT_NE(std::string(capture::version), "");
    struct row {
        std::vector<std::string> args;
        bool help;
    };
    const row rows[] = {
        {{"--version"}, false},
        {{"--version", "--frames", "x", "@/a.gif"}, false},
        {{"--help"}, true},
        {{"-h", "@/a.gif"}, true},
    };
    for (const row& r : rows) {
        std::vector<std::string> args;
        std::string trace;
        for (const std::string& a : r.args) {
            args.push_back(a[0] == '@' ? dir.string() + a.substr(1) : a);
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        const run_result res = run(args);
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(res.err, "");
        if (r.help) {
            EXPECT_EQ(res.out.rfind(name + ":", 0), 0u) << res.out;
            EXPECT_NE(res.out.find("\nusage: snowfall-capture [--frames N]"), std::string::npos)
                << res.out;
        } else {
            EXPECT_EQ(res.out, name + "\n");
        }
        EXPECT_EQ(listing(), std::set<std::string>{});
    }
}

// A pseudo-terminal, for runs whose output goes to a terminal.
struct pty {
    pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        name = ::ptsname(master);
        slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;
    // What the terminal was sent so far.
    std::string drain()
    {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
    int master = -1;
    int slave = -1;
    std::string name;
};

const std::vector<std::string> small_run = {"--frames", "12", "--seed", "3"};

std::vector<std::string> with_output(std::vector<std::string> args, const std::string& out)
{
    args.push_back(out);
    return args;
}

// Standard output, however it is named, is written to as it is: the GIF alone goes there,
// and the display's status line goes to standard error instead.
TEST_F(capture_dir, standard_output_by_any_name_carries_the_gif_alone)
{
    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = slurp(dir / "ref.gif");
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        const fs::path out = dir / "stdout.gif";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        run_options o;
        o.stdout_fd = fd;
        const run_result res = run(with_output(small_run, name), o);
        ::close(fd);
        EXPECT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(res.err, " graph == OK\n");
        EXPECT_EQ(slurp(out), want);
        // Written through the descriptor: nothing was put in /dev, nothing left beside.
        EXPECT_EQ(listing(), (std::set<std::string>{"ref.gif", "stdout.gif"}));
        fs::remove(out);
    }
}

// A FIFO and a device are written to, never replaced by a regular file.
TEST_F(capture_dir, writes_straight_into_a_fifo_and_a_device)
{
    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = slurp(dir / "ref.gif");

    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read_back;
    std::thread reader([&] { read_back = slurp(fifo); });
    const run_result res = run(with_output(small_run, fifo.string()));
    reader.join();
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(read_back, want);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    EXPECT_EQ(listing(), (std::set<std::string>{"ref.gif", "fifo"}));

    // As root, the old way put a regular file in /dev/null's place.
    const run_result to_null = run(with_output(small_run, "/dev/null"));
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
}

// A symbolic link is followed: the file at its end is replaced (keeping its permission
// bits) or made, in its own directory, and the links stay as they were.
TEST_F(capture_dir, follows_symbolic_links_and_keeps_the_replaced_files_mode)
{
    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = slurp(dir / "ref.gif");
    const mode_t mask = ::umask(0);
    ::umask(mask);

    struct row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name -> where it points
        std::string out;                                         // the name given
        std::string written;                                     // the file that must hold the GIF
        int existing_mode;                                       // -1: the written file is new
    };
    const row rows[] = {
        {"a plain file", {}, "sub/real.gif", "sub/real.gif", 0640},
        {"a private file", {}, "sub/real.gif", "sub/real.gif", 0600},
        {"a link", {{"link.gif", "sub/real.gif"}}, "link.gif", "sub/real.gif", 0640},
        {"a link to a link",
         {{"a.gif", "b.gif"}, {"b.gif", "sub/real.gif"}},
         "a.gif",
         "sub/real.gif",
         0604},
        {"a relative link in another directory",
         {{"sub/up.gif", "../real.gif"}},
         "sub/up.gif",
         "real.gif",
         0640},
        {"a dangling link", {{"link.gif", "sub/real.gif"}}, "link.gif", "sub/real.gif", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::create_directory(dir / "sub");
        std::set<std::string> before = {"ref.gif", "sub"};
        if (r.existing_mode >= 0) {
            {
                std::ofstream(dir / r.written) << "keep";
            }
            ::chmod((dir / r.written).c_str(), static_cast<mode_t>(r.existing_mode));
        }
        for (const auto& [name, to] : r.links) {
            fs::create_symlink(to, dir / name);
            before.insert(name);
        }
        before.insert(r.written);

        const run_result res = run(with_output(small_run, (dir / r.out).string()));
        EXPECT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(slurp(dir / r.written), want);
        const mode_t want_mode =
            r.existing_mode >= 0 ? static_cast<mode_t>(r.existing_mode) : 0666 & ~mask;
        struct stat st {};
        ASSERT_EQ(::lstat((dir / r.written).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, want_mode);
        for (const auto& [name, to] : r.links) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / name))) << name;
            EXPECT_EQ(fs::read_symlink(dir / name), to) << name;
        }
        EXPECT_EQ(listing(), before);  // no temporary file left, in either directory

        for (const std::string& name : before)
            if (name != "ref.gif")
                fs::remove_all(dir / name);
    }
}

// Who owns what in the permission tests. As root, the run goes as "runner", an ordinary user,
// beside "other", another; as anyone else, the runner is the test's own user and the rows that
// need other users' files, or root, are skipped.
enum class who { runner, other, root };
constexpr uid_t runner_uid = 65534;  // nobody
constexpr uid_t other_uid = 65533;

bool is_root() { return ::geteuid() == 0; }

uid_t uid_of(who w)
{
    switch (w) {
    case who::runner: return is_root() ? runner_uid : ::geteuid();
    case who::other: return other_uid;
    case who::root: break;
    }
    return 0;
}

// As the shell's > and cp do, a file the user may not write is not replaced, nor is one the
// final rename could not replace (another user's, in a sticky directory; one in a directory
// where the user may make no file, with the way to write into it said): refused before the
// display opens, with one line, and the file as it was. Root keeps its powers, as with cp,
// unless it lacks CAP_FOWNER. A file that is replaced keeps its owner where the user may
// give it away.
TEST_F(capture_dir, replaces_only_a_file_the_user_may_replace)
{
    enum class as { runner, root, root_without_fowner };
    struct row {
        const char* what;
        as runs_as;
        bool sticky;       // the directory: world-writable, and sticky or not
        who dir_owner;     // of a sticky directory (the other is root's)
        who file_owner;    // of keep.gif
        mode_t mode;       // of keep.gif
        const char* says;  // the refusal ('@' the file, '#' its folder), or nullptr if the GIF
                           // replaces keep.gif
        who owner_after = who::runner;  // of the GIF that replaced it
        bool folder_read_only = false;  // the directory mode 0555 instead
    };
    const char* const no_new_file =
        "cannot write '@': no new file may be made in the folder '#' (Permission denied), and "
        "the GIF replaces the file whole; '- > @' writes into the file instead\n";
    const row rows[] = {
        {"its own write-protected file", as::runner, false, who::root, who::runner, 0444,
         "cannot write '@': Permission denied\n"},
        {"its own write-protected file, in a sticky directory", as::runner, true, who::other,
         who::runner, 0444, "cannot write '@': Permission denied\n"},
        {"another user's file it may not write, in a world-writable directory", as::runner, false,
         who::root, who::other, 0644, "cannot write '@': Permission denied\n"},
        {"another user's file it may write, in another user's sticky directory", as::runner, true,
         who::other, who::other, 0666,
         "cannot write '@': Operation not permitted (another user's file, in a sticky "
         "directory)\n"},
        {"root without CAP_FOWNER: another user's file in another user's sticky directory",
         as::root_without_fowner, true, who::other, who::other, 0644,
         "cannot write '@': Operation not permitted (another user's file, in a sticky "
         "directory)\n"},
        {"its own file, in a folder it may not write", as::runner, false, who::root, who::runner,
         0644, no_new_file, who::runner, true},
        {"another user's file it may write, in a folder it may not write", as::runner, false,
         who::root, who::other, 0666, no_new_file, who::runner, true},
        // What may be replaced still is.
        {"its own file in another user's sticky directory", as::runner, true, who::other,
         who::runner, 0640, nullptr, who::runner},
        {"another user's file in its own sticky directory", as::runner, true, who::runner,
         who::other, 0666, nullptr, who::runner},
        {"another user's file it may write, in a world-writable directory", as::runner, false,
         who::root, who::other, 0666, nullptr, who::runner},
        {"root: its own write-protected file", as::root, false, who::root, who::root, 0444, nullptr,
         who::root},
        {"root: another user's write-protected file", as::root, false, who::root, who::other, 0444,
         nullptr, who::other},
        {"root: another user's file in another user's sticky directory", as::root, true, who::other,
         who::other, 0600, nullptr, who::other},
        {"root without CAP_FOWNER: another user's file in root's sticky directory",
         as::root_without_fowner, true, who::root, who::other, 0644, nullptr, who::other},
        {"root: another user's file in a folder mode 555", as::root, false, who::root, who::other,
         0644, nullptr, who::other, true},
    };

    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = slurp(dir / "ref.gif");
    // The runner must reach the executable and the directories.
    std::string exe = capture_exe();
    if (is_root()) {
        fs::create_directory(dir / "bin");
        exe = (dir / "bin" / "snowfall-capture").string();
        fs::copy_file(capture_exe(), exe);
        ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    }

    std::vector<std::string> skipped;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const bool needs_root = r.runs_as != as::runner || r.dir_owner == who::other ||
                                r.file_owner == who::other || r.file_owner == who::root;
        if (needs_root && !is_root()) {
            skipped.emplace_back(r.what);
            continue;
        }
        const fs::path world = dir / "world";
        fs::create_directory(world);
        ASSERT_EQ(::chmod(world.c_str(), r.sticky ? 01777 : 0777), 0);
        const uid_t dir_owner = r.sticky ? uid_of(r.dir_owner) : uid_of(who::root);
        if (is_root()) {
            ASSERT_EQ(::chown(world.c_str(), dir_owner, dir_owner), 0);
        }
        const fs::path keep = world / "keep.gif";
        {
            std::ofstream(keep) << "keep";
        }
        const uid_t file_owner = uid_of(r.file_owner);
        if (is_root()) {
            ASSERT_EQ(::chown(keep.c_str(), file_owner, file_owner), 0);
        }
        ASSERT_EQ(::chmod(keep.c_str(), r.mode), 0);
        if (r.folder_read_only) {
            ASSERT_EQ(::chmod(world.c_str(), 0555), 0);
        }

        run_options o;
        if (r.runs_as == as::runner)
            o.uid = runner_uid;
        o.drop_fowner = r.runs_as == as::root_without_fowner;
        o.exe = exe;
        const run_result res = run(with_output(small_run, keep.string()), o);
        struct stat st {};
        ASSERT_EQ(::lstat(keep.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, r.mode);
        EXPECT_EQ(listing(world), std::set<std::string>{"keep.gif"});  // no temporary file
        if (r.says != nullptr) {
            std::string says = std::string("snowfall-capture: ") + r.says;
            for (std::size_t at; (at = says.find('@')) != std::string::npos;)
                says.replace(at, 1, keep.string());
            for (std::size_t at; (at = says.find('#')) != std::string::npos;)
                says.replace(at, 1, world.string());
            EXPECT_EQ(res.status, 1);
            EXPECT_EQ(res.err, says);
            EXPECT_EQ(res.out, "");  // refused before the display opened
            EXPECT_TRUE(slurp(keep) == "keep") << "replaced";
            EXPECT_EQ(st.st_uid, file_owner);
        } else {
            EXPECT_EQ(res.status, 0) << res.err;
            EXPECT_EQ(res.err, "");
            EXPECT_TRUE(slurp(keep) == want) << "not the GIF";
            EXPECT_EQ(st.st_uid, uid_of(r.owner_after));
            if (is_root()) {
                EXPECT_EQ(st.st_gid, uid_of(r.owner_after));  // each user's group its number
            }
        }
        ::chmod(world.c_str(), 0777);
        fs::remove_all(world);
    }
    if (!skipped.empty()) {
        std::string list;
        for (const std::string& w : skipped)
            list += "\n  " + w;
        GTEST_SKIP() << "not root, so no files of other users and no root runs:" << list;
    }
}

// Any name a directory takes can be written: the temporary file's name fits wherever the
// target's does, the longest name and the longest path included.
TEST_F(capture_dir, writes_the_longest_names_a_directory_takes)
{
    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = slurp(dir / "ref.gif");
    fs::remove(dir / "ref.gif");

    // A path of PATH_MAX - 1 bytes whose last part is shorter than the temporary file's:
    // deep folders of long names.
    const long path_max = ::pathconf(dir.c_str(), _PC_PATH_MAX);
    const long name_max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(path_max, 0);
    ASSERT_GT(name_max, 20);
    const auto longest_path = static_cast<std::size_t>(path_max - 1);
    const auto longest_name = static_cast<std::size_t>(name_max);
    fs::path deep = dir;
    const auto left = [&] { return longest_path - deep.string().size() - 1; };  // after a '/'
    while (left() > longest_name)
        deep /= std::string(longest_name - 10, 'd');
    if (left() >= 10)
        deep /= std::string(left() - 9, 'd');  // leaves 8 bytes
    ASSERT_GE(left(), 5u);
    const std::string deep_name = std::string(left() - 4, 's') + ".gif";
    struct row {
        std::string what;
        fs::path folder;
        std::string name;
        bool exists;
    };
    std::vector<row> rows;
    const fs::path here = dir / "here";
    for (const std::size_t n : {longest_name - 10, longest_name - 1, longest_name})
        for (const bool exists : {false, true})
            rows.push_back({std::to_string(n) + " bytes" + (exists ? ", replaced" : ""), here,
                            std::string(n, 'n'), exists});
    rows.push_back({"a path of PATH_MAX - 1 bytes", deep, deep_name, false});
    rows.push_back({"a path of PATH_MAX - 1 bytes, replaced", deep, deep_name, true});
    fs::create_directory(here);
    fs::create_directories(deep);

    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path out = r.folder / r.name;
        if (r.folder == deep) {
            ASSERT_EQ(out.string().size(), longest_path);
        }
        if (r.exists) {
            std::ofstream(out) << "keep";
        }
        const run_result res = run(with_output(small_run, out.string()));
        EXPECT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(res.err, "");
        EXPECT_TRUE(slurp(out) == want) << "not the GIF";
        EXPECT_EQ(listing(r.folder), std::set<std::string>{r.name});  // no temporary file
        fs::remove(out);
    }

    // One byte more is not a name: refused as the system refuses it, leaving nothing.
    const run_result res =
        run(with_output(small_run, (here / std::string(longest_name + 1, 'n')).string()));
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find("File name too long"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << res.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(listing(here), std::set<std::string>{});
}

TEST_F(capture_dir, refuses_to_write_a_gif_to_a_terminal)
{
    pty term;
    ASSERT_GE(term.slave, 0) << "no pseudo-terminal";
    for (const std::string& name : {std::string("-"), term.name}) {
        SCOPED_TRACE(name);
        run_options o;
        o.stdout_fd = term.slave;
        const run_result res = run(with_output(small_run, name), o);
        EXPECT_EQ(res.status, 1);
        EXPECT_NE(res.err.find("refusing to write a GIF to a terminal"), std::string::npos)
            << res.err;
        EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << res.err;  // one line
        EXPECT_EQ(term.drain(), "");  // refused before the display opened: not even its line
        EXPECT_EQ(listing(), std::set<std::string>{});
    }
}

TEST_F(capture_dir, version_and_help_fail_when_standard_output_is_full)
{
    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        const fs::path err = dir / "err";
        const std::string command =
            "'" + capture_exe() + "' " + option + " >/dev/full 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string said = slurp(err);
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
        fs::remove(err);
    }
}

// A run whose standard output fails has lost its output: status 1 with the reason, and
// nothing written or replaced.
TEST_F(capture_dir, a_failed_standard_output_fails_the_run)
{
    struct row {
        std::vector<std::string> args;
        const char* says;
    };
    const row rows[] = {
        {{"--help"}, "snowfall-capture: write error on standard output: No space left on device\n"},
        {{"--version"},
         "snowfall-capture: write error on standard output: No space left on device\n"},
        {with_output(small_run, "@/file"),
         "snowfall-capture: write error on standard output: No space left on device\n"},
        {with_output(small_run, "-"),
         "snowfall-capture: cannot write standard output: No space left on device\n"},
    };
    for (const row& r : rows) {
        std::vector<std::string> args;
        for (const std::string& a : r.args)
            args.push_back(a[0] == '@' ? dir.string() + a.substr(1) : a);
        SCOPED_TRACE(args.back());
        {
            std::ofstream(dir / "file") << "keep";
        }
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        run_options o;
        o.stdout_fd = full;
        const run_result res = run(args, o);
        ::close(full);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, r.says);
        EXPECT_EQ(listing(), std::set<std::string>{"file"});
        EXPECT_EQ(slurp(dir / "file"), "keep");
    }
}

// With standard output closed, the temporary file must not become descriptor 1 and take the
// display's status line.
TEST_F(capture_dir, runs_as_usual_with_standard_output_closed)
{
    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    run_options o;
    o.close_stdout = true;
    const run_result res = run(with_output(small_run, (dir / "out.gif").string()), o);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(slurp(dir / "out.gif"), slurp(dir / "ref.gif"));
}

// With standard output closed, what is asked for there cannot be written: --help,
// --version and a GIF for standard output by any name fail at once with the reason any write
// there meets, and nothing is rendered. /dev/null is not standard output.
TEST_F(capture_dir, what_goes_to_a_closed_standard_output_fails_the_run)
{
    const char* const lost =
        "snowfall-capture: write error on standard output: Bad file descriptor\n";
    const char* const no_gif =
        "snowfall-capture: cannot write standard output: Bad file descriptor\n";
    struct row {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const row rows[] = {
        {{"--help"}, 1, lost},
        {{"--version"}, 1, lost},
        {{"-h", "@/a.gif"}, 1, lost},
        {{"--frames", "5", "-"}, 1, no_gif},
        {with_output(small_run, "-"), 1, no_gif},
        {with_output(small_run, "/dev/stdout"), 1, no_gif},
        {with_output(small_run, "/dev/fd/1"), 1, no_gif},
        {with_output(small_run, "/dev/null"), 0, ""},
    };
    for (const row& r : rows) {
        std::vector<std::string> args;
        std::string trace;
        for (const std::string& a : r.args) {
            args.push_back(a[0] == '@' ? dir.string() + a.substr(1) : a);
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        run_options o;
        o.close_stdout = true;
        const run_result res = run(args, o);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.err, r.says);  // for a GIF: no status line either, nothing was rendered
        EXPECT_EQ(listing(), std::set<std::string>{});
    }
}

// The file a capture is writing in dir, as its descriptors show it: the name /proc gives
// (".snowfall-XXXXXX", or "#inode (deleted)" for an unnamed file) and its size; empty while it
// writes none.
std::pair<std::string, std::uintmax_t> file_written(pid_t pid, const fs::path& dir)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path to = fs::read_symlink(e.path(), ec);
        const std::string name = to.filename().string();
        struct stat st {};
        if (!ec && to.parent_path() == dir &&
            (name.rfind(".snowfall-", 0) == 0 || name.rfind('#', 0) == 0) &&
            ::stat(e.path().c_str(), &st) == 0)
            return {name, static_cast<std::uintmax_t>(st.st_size)};
    }
    return {};
}

// Whether the file system under dir has unnamed files (O_TMPFILE).
bool has_unnamed_files(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A terminating signal mid-write ends the run as that signal would, leaving the directory as
// it was: the file it was to replace whole, no temporary file. An unnamed one (where the file
// system has them) is left by no signal, SIGKILL included; a named one (where the unnamed one
// could not be linked in) by SIGKILL alone, which cannot be caught.
TEST_F(capture_dir, a_terminating_signal_mid_write_leaves_nothing_behind)
{
    const bool unnamed_here = has_unnamed_files(dir);
    std::vector<std::string> skipped;
    if (!unnamed_here)
        skipped.emplace_back("unnamed files: none on this file system");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool named_too = false;
    skipped.emplace_back("named files: a sanitizer's runtime cannot start without /proc");
#else
    const bool named_too = ::geteuid() == 0;  // a mount namespace of the child's own
    if (!named_too)
        skipped.emplace_back("named files: not root, so /proc cannot be hidden");
#endif
    for (const bool unnamed : {true, false}) {
        if (unnamed ? !unnamed_here : !named_too)
            continue;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                        SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN + 3, SIGKILL}) {
            if (!unnamed && sig == SIGKILL)
                continue;
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " file, signal " +
                         std::to_string(sig) + " (" + strsignal(sig) + ")");
            {
                std::ofstream(dir / "file") << "keep";
            }
            run_options o;
            o.no_unnamed_files = !unnamed;
            const pid_t pid = start({"--frames", "1000000", (dir / "file").string()}, o);
            ASSERT_GT(pid, 0);
            // Mid-write: the temporary file is open and has grown past its header (which can
            // take a while on a busy machine).
            std::pair<std::string, std::uintmax_t> written;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (written.second <= 1000 && std::chrono::steady_clock::now() < deadline) {
                written = file_written(pid, dir);
                if (written.second <= 1000)
                    ::usleep(5000);
            }
            EXPECT_GT(written.second, 1000u);
            if (unnamed)
                EXPECT_EQ(written.first.back(), ')') << written.first;  // "... (deleted)"
            else
                EXPECT_EQ(written.first.rfind(".snowfall-", 0), 0u) << written.first;
            ::kill(pid, sig);
            const run_result res = wait_for(pid, std::chrono::seconds(60));
            ASSERT_NE(res.status, 125) << "no mount namespace of its own";
            EXPECT_EQ(res.status, 128 + sig) << res.err;
            EXPECT_EQ(listing(), std::set<std::string>{"file"});
            EXPECT_EQ(slurp(dir / "file"), "keep");
        }
    }
    // Either file, once complete, replaces the file it was for, or takes a free name.
    const run_result ref = run(with_output(small_run, (dir / "ref.gif").string()));
    ASSERT_EQ(ref.status, 0) << ref.err;
    for (const bool unnamed : {true, false}) {
        if (unnamed ? !unnamed_here : !named_too)
            continue;
        for (const char* name : {"file", "new.gif"}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " file for " + name);
            run_options o;
            o.no_unnamed_files = !unnamed;
            const run_result res = run(with_output(small_run, (dir / name).string()), o);
            EXPECT_EQ(res.status, 0) << res.err;
            EXPECT_EQ(slurp(dir / name), slurp(dir / "ref.gif"));
            EXPECT_EQ(listing(), (std::set<std::string>{"file", "ref.gif", name}));
            fs::remove(dir / "new.gif");
            std::ofstream(dir / "file") << "keep";
        }
    }
    if (!skipped.empty()) {
        std::string list;
        for (const std::string& w : skipped)
            list += "\n  " + w;
        GTEST_SKIP() << "left out:" << list;
    }
}

// Whether pid's main thread sleeps in open() (the wait for a FIFO's reader), as the kernel
// says: twice in a row, a little apart, so that an open only passing through is not taken for
// one. Waits up to a minute for it.
bool waits_in_open(pid_t pid)
{
    const auto in_open = [pid] {
        std::string call;
        std::string state;
        std::ifstream("/proc/" + std::to_string(pid) + "/syscall") >> call;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size())
            state = line.substr(paren + 2, 1);
        return state == "S" &&
               (call == std::to_string(SYS_openat) || call == std::to_string(SYS_open));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (in_open()) {
            ::usleep(50000);
            if (in_open())
                return true;
        }
        ::usleep(10000);
    }
    return false;
}

// A FIFO with no reader: the open waits for one, as `cat > fifo` does, and a terminating
// signal ends the wait as it ends cat's, leaving the FIFO as it was and nothing beside it.
TEST_F(capture_dir, a_terminating_signal_ends_the_wait_for_a_fifos_reader)
{
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")");
        const pid_t pid = start(with_output(small_run, fifo.string()));
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waits_in_open(pid));
        ::kill(pid, sig);
        const run_result res = wait_for(pid, std::chrono::seconds(60));
        EXPECT_EQ(res.status, 128 + sig) << res.err;
        EXPECT_EQ(res.out, "");  // ended before the display opened
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
        EXPECT_EQ(listing(), std::set<std::string>{"fifo"});
    }
}

// Progress on standard error while rendering when it is a terminal; nothing when it is not.
TEST_F(capture_dir, shows_progress_on_a_terminal_only)
{
    const std::vector<std::string> args = {"--frames", "300", (dir / "out.gif").string()};
    pty term;
    ASSERT_GE(term.slave, 0) << "no pseudo-terminal";
    run_options o;
    o.stderr_fd = term.slave;
    const run_result res = run(args, o);
    EXPECT_EQ(res.status, 0);
    const std::string shown = term.drain();
    EXPECT_EQ(shown.rfind("\rsnowfall-capture: 0 of 300 frames", 0), 0u) << shown;
    EXPECT_NE(shown.find("\rsnowfall-capture: 300 of 300 frames, "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n") << shown;  // the line is ended
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;

    const run_result quiet = run(args);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
