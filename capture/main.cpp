// snowfall-capture: runs the snowfall on the in-memory pages, with the null window and no
// pause, and writes what the window would have shown as an animated GIF.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bgi/core/pages.h"
#include "bgi/core/state_view.h"
#include "capture/gif_file.h"
#include "capture/options.h"
#include "capture/session.h"
#include "capture/version.h"

namespace {

// The temporary GIF while it exists, for removal when the run ends some other way than
// through main's return: a signal, or exit() from the display start-up. A fixed buffer,
// because the signal handler may only make async-signal-safe calls.
char pending_temp[4096];

void remove_pending_temp()
{
    if (pending_temp[0] != '\0') ::unlink(pending_temp);
    pending_temp[0] = '\0';
}

void on_fatal_signal(int sig)
{
    remove_pending_temp();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void arm_cleanup(const std::string& temp)
{
    if (temp.size() >= sizeof pending_temp) return;  // no room: left to the destructor alone
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
    std::atexit(remove_pending_temp);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, on_fatal_signal);
}

void disarm_cleanup()
{
    pending_temp[0] = '\0';
}

int fail_write(const std::string& error)
{
    std::fprintf(stderr, "snowfall-capture: %s\n", error.c_str());
    return 1;
}

// The page the window would now show, as the GIF's pixels: 1 for anything drawn, 0 for black
// (the program draws white on black only). Read in place: the null window has no thread.
void take_picture(std::vector<std::uint8_t>& picture)
{
    const std::uint8_t* page = bgi::inspect::page(bgi::inspect::visual_page());
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = page[i] != 0 ? 1 : 0;
}

// After printing the help or the version: output lost to a full disk is a failure too.
int finish_stdout()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    return fail_write(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    capture::options opts;
    std::string error;
    if (!capture::parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "snowfall-capture: %s; %s\n", error.c_str(), capture::usage);
        return 2;
    }
    if (opts.version) {
        std::printf("snowfall-capture %s\n", capture::version);
        return finish_stdout();
    }
    if (opts.help) {
        std::printf("snowfall-capture %s: the snowfall as an animated GIF\n"
                    "%s\n"
                    "Renders N frames (default %d) of the snowfall from seed S (default %u)\n"
                    "and writes every K-th (default %d) to OUT.gif, played at the program's\n"
                    "own pace of 5 ms a frame. Also: --help (this text), --version.\n",
                    capture::version, capture::usage, capture::default_frames,
                    capture::default_seed, capture::default_every);
        return finish_stdout();
    }

    // Opened before anything is drawn, so an unwritable path fails at once.
    capture::gif_file gif;
    if (!gif.open(opts.out, bgi::page_width, bgi::page_height, error)) return fail_write(error);
    arm_cleanup(gif.temp_path());

    const int delay_cs = capture::gif_delay(opts.every);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(bgi::page_width) *
                                      bgi::page_height);
    capture::session run(opts.seed);
    for (int frame = 0; frame < opts.frames; ++frame) {
        const bool kept = frame % opts.every == 0;
        if (!kept) {
            run.next_frame();
            continue;
        }
        run.next_frame([&] { take_picture(picture); });
        if (!gif.put_frame(picture.data(), delay_cs, error)) {
            disarm_cleanup();
            return fail_write(error);
        }
    }
    const bool ok = gif.commit(error);
    disarm_cleanup();
    return ok ? 0 : fail_write(error);
}
