// snowfall-capture as a user runs it: the real executable, its GIF decoded with giflib, and
// its pictures checked against the pages the core holds when the same frames run here.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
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

// A fresh directory per test, removed afterwards.
class capture_dir : public test_support::scratch_dir {
protected:
    capture_dir() : scratch_dir("snowfall-capture-test") {}

    struct run_result {
        int status = -1;
        std::string out;
        std::string err;
    };

    // Runs snowfall-capture with these arguments and waits for it. file_size_limit, when
    // given, makes any write past that many bytes fail, as on a full disk.
    run_result run(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY) {
        const fs::path out_path = dir / ".stdout";
        const fs::path err_path = dir / ".stderr";
        std::vector<char*> argv;
        std::string exe = capture_exe();
        argv.push_back(exe.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            std::FILE* o = std::freopen(out_path.c_str(), "w", stdout);
            std::FILE* e = std::freopen(err_path.c_str(), "w", stderr);
            if (o == nullptr || e == nullptr) ::_exit(126);
            if (file_size_limit != RLIM_INFINITY) {
                const rlimit lim{file_size_limit, file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &lim);
                ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail instead
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        run_result r;
        int wstatus = 0;
        if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return r;
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.out = slurp(out_path);
        r.err = slurp(err_path);
        fs::remove(out_path);
        fs::remove(err_path);
        return r;
    }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            names.insert(fs::relative(e.path(), dir).string());
        return names;
    }
};

struct gif_closer {
    void operator()(GifFileType* g) const {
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
    if (g.ImageCount < 1) return -1;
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

TEST_F(capture_dir, gif_holds_every_kth_frame_at_the_stated_delay) {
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
        for (const std::string& a : r.args) name += a + " ";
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

TEST_F(capture_dir, same_seed_gives_identical_files) {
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
TEST_F(capture_dir, each_picture_equals_the_visual_page_after_its_frame) {
    constexpr int frames = 25;
    constexpr int every = 3;
    constexpr unsigned seed = 11;
    const fs::path out = dir / "out.gif";
    const run_result res = run({"--frames", std::to_string(frames), "--every",
                                std::to_string(every), "--seed", std::to_string(seed),
                                out.string()});
    ASSERT_EQ(res.status, 0) << res.err;
    const gif_ptr g = slurp_gif(out);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->ImageCount, (frames - 1) / every + 1);

    capture::session here(seed);  // prints the display's status line, as the executable did
    std::vector<std::uint8_t> page(bgi::page_width * bgi::page_height);
    std::set<std::vector<std::uint8_t>> distinct;
    for (int frame = 1; frame <= frames; ++frame) {
        here.next_frame();
        if ((frame - 1) % every != 0) continue;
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
TEST_F(capture_dir, bad_input_fails_with_one_line_and_leaves_nothing) {
    struct row {
        std::vector<std::string> args;  // "@" at the start of an argument stands for the directory
        int status;
        const char* says;
        rlim_t file_size_limit = RLIM_INFINITY;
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
    };
    for (const row& r : rows) {
        std::vector<std::string> args;
        std::string name;
        for (const std::string& a : r.args) {
            args.push_back(!a.empty() && a[0] == '@' ? dir.string() + a.substr(1) : a);
            name += "[" + a + "] ";
        }
        SCOPED_TRACE(name);
        fs::create_directory(dir / "sub");
        { std::ofstream(dir / "file") << "keep"; }

        const run_result res = run(args, r.file_size_limit);
        EXPECT_EQ(res.status, r.status);
        ASSERT_FALSE(res.err.empty());
        EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << res.err;  // one line
        EXPECT_NE(res.err.find(r.says), std::string::npos) << res.err;
        if (r.status == 2) {
            EXPECT_NE(res.err.find("usage: snowfall-capture"), std::string::npos);
            EXPECT_EQ(res.out, "");  // refused before the display opens
        }
        EXPECT_EQ(listing(), (std::set<std::string>{"file", "sub"}));
        EXPECT_EQ(slurp(dir / "file"), "keep");
    }
}

// --version prints the name and the build's version alone; --help starts with the same and
// goes on with the usage. Either wins over anything after it and writes no file.
TEST_F(capture_dir, version_and_help_name_the_build_version) {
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
            EXPECT_NE(res.out.find("\nusage: snowfall-capture [--frames N]"), std::string::npos) << res.out;
        } else {
            EXPECT_EQ(res.out, name + "\n");
        }
        EXPECT_EQ(listing(), std::set<std::string>{});
    }
}

TEST_F(capture_dir, version_and_help_fail_when_standard_output_is_full) {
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

}  // namespace
