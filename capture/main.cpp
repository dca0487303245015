// snowfall-capture: runs the snowfall on the in-memory pages, with the null window and no
// pause, and writes what the window would have shown as an animated GIF.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bgi/core/pages.h"
#include "bgi/core/process.h"
#include "bgi/core/state_view.h"
#include "capture/gif_file.h"
#include "capture/options.h"
#include "capture/session.h"
#include "capture/version.h"

namespace {

// The temporary GIF while it exists (its name, in the directory open on pending_dir), for
// removal when the run ends some other way than through main's return: a signal, or exit()
// from the display start-up. A fixed buffer, because the signal handler may only make
// async-signal-safe calls.
char pending_temp[64];
int pending_dir = -1;

void remove_pending_temp()
{
    if (pending_temp[0] != '\0')
        ::unlinkat(pending_dir, pending_temp, 0);
    pending_temp[0] = '\0';
}

void on_fatal_signal(int sig)
{
    remove_pending_temp();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The signals whose default action ends the process, except those that report a fault in
// the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS), which are left to
// the sanitizers and to core dumps. SIGXFSZ is not here: it is ignored, so that a write past
// the file size limit fails and the error path cleans up.
sigset_t terminating_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    return set;
}

// Each terminating signal removes the temporary file first, then ends the process as it would
// have. One that is ignored (nohup, say) stays ignored.
void catch_terminating_signals()
{
    const sigset_t set = terminating_signals();
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        struct sigaction old {};
        if (sigismember(&set, sig) != 1 || ::sigaction(sig, nullptr, &old) != 0 ||
            old.sa_handler == SIG_IGN)
            continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

// Holds the terminating signals back while the temporary file's name and its existence on
// disk might disagree: between its creation and pending_temp, and between the rename and
// clearing pending_temp. Never while the output's open waits (see gif_file::open).
class signals_held {
public:
    signals_held()
    {
        const sigset_t set = terminating_signals();
        ::sigprocmask(SIG_BLOCK, &set, &before);
    }
    ~signals_held() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
    // The mask as it was before, which a wait may take.
    const sigset_t& mask_before() const { return before; }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t before;
};

void arm_cleanup(int dir, const std::string& temp)
{
    if (temp.size() >= sizeof pending_temp)
        return;  // no room: left to the destructor alone
    pending_dir = dir;
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
}

void disarm_cleanup() { pending_temp[0] = '\0'; }

// "frames done of total, rate" on standard error while rendering, a few times a second, when
// standard error is a terminal; nothing at all when it is a file or a pipe.
class progress_line {
public:
    explicit progress_line(int total) : total(total), shown(::isatty(2) == 1) { update(0); }

    void update(int done)
    {
        if (!shown)
            return;
        const auto now = clock::now();
        if (done != 0 && done != total && now < next)
            return;
        next = now + std::chrono::milliseconds(250);
        const double seconds = std::chrono::duration<double>(now - start).count();
        char text[128];
        int n =
            std::snprintf(text, sizeof text, "\rsnowfall-capture: %d of %d frames", done, total);
        if (done > 0 && seconds > 0)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                               ", %.0f a second", done / seconds);
        // Blanks over what is left of a longer line before.
        const int width = n;
        while (n < last_width && n + 1 < static_cast<int>(sizeof text))
            text[n++] = ' ';
        text[n] = '\0';
        last_width = width;
        std::fputs(text, stderr);
    }

    // Ends the line, so that what follows (an error, the shell's prompt) starts on its own.
    void finish()
    {
        if (shown)
            std::fputc('\n', stderr);
        shown = false;
    }

private:
    using clock = std::chrono::steady_clock;
    const int total;
    bool shown;
    int last_width = 0;
    clock::time_point start = clock::now();
    clock::time_point next = start;
};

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
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = page[i] != 0 ? 1 : 0;
}

// A failed write of standard output is a failure of the run, said once.
int fail_standard_output(int errnum)
{
    bgi::report_standard_output_error(errnum);
    return 1;
}

// Whether descriptor fd is closed.
bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Fills a closed standard output with a file of its own, in memory, rather than the null
// device: what only goes there (the display's status line) is lost as before, yet a GIF
// asked for there by any name ("-", /dev/stdout) is told apart from one for /dev/null.
void fill_closed_standard_output()
{
    const int fd = ::memfd_create("closed standard output", MFD_CLOEXEC);
    if (fd < 0)
        return;  // the null device stays
    ::dup2(fd, 1);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed descriptor 1 would be handed to the temporary
    // file, and the display's status line would go into the GIF.
    const bool stdout_closed = is_closed(1);
    if (!bgi::open_standard_descriptors())
        return 1;
    if (stdout_closed)
        fill_closed_standard_output();
    std::signal(SIGXFSZ, SIG_IGN);

    capture::options opts;
    std::string error;
    if (!capture::parse_options(argc, argv, opts, error)) {
        std::fprintf(stderr, "snowfall-capture: %s; %s\n", error.c_str(), capture::usage);
        return 2;
    }
    // With standard output closed, what --help and --version print would be lost: the
    // failure any write there meets.
    if ((opts.version || opts.help) && stdout_closed)
        return fail_standard_output(EBADF);
    int errnum = 0;
    if (opts.version) {
        std::printf("snowfall-capture %s\n", capture::version);
        return bgi::standard_output_failed(errnum) ? fail_standard_output(errnum) : 0;
    }
    if (opts.help) {
        std::printf("snowfall-capture %s: the snowfall as an animated GIF\n"
                    "%s\n"
                    "Renders N frames (default %d) of the snowfall from seed S (default %u)\n"
                    "and writes every K-th (default %d) to OUT.gif, played at the program's\n"
                    "own pace of 5 ms a frame. OUT.gif - is standard output.\n"
                    "Also: --help (this text), --version.\n",
                    capture::version, capture::usage, capture::default_frames,
                    capture::default_seed, capture::default_every);
        return bgi::standard_output_failed(errnum) ? fail_standard_output(errnum) : 0;
    }

    // Opened before anything is drawn, so an unwritable path fails at once.
    catch_terminating_signals();
    capture::gif_file gif;
    {
        const signals_held held;
        if (!gif.open(opts.out, bgi::page_width, bgi::page_height, error, &held.mask_before()))
            return fail_write(error);
        arm_cleanup(gif.temp_dir(), gif.temp_name());
    }
    // So would a GIF for it, by whatever name.
    if (stdout_closed && gif.writes_to(1))
        return fail_write("cannot write standard output: " + std::string(std::strerror(EBADF)));
    std::atexit(remove_pending_temp);
    // Standard output carries the GIF itself: the display's status line goes to standard
    // error instead.
    if (gif.writes_to(1))
        ::dup2(2, 1);

    const int delay_cs = capture::gif_delay(opts.every);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(bgi::page_width) * bgi::page_height);
    capture::session run(opts.seed);
    // The status line is all a run writes to standard output: a failure there fails the run,
    // before anything is rendered.
    if (bgi::standard_output_failed(errnum))
        return fail_standard_output(errnum);
    progress_line progress(opts.frames);
    for (int frame = 0; frame < opts.frames; ++frame) {
        const bool kept = frame % opts.every == 0;
        if (!kept) {
            run.next_frame();
            progress.update(frame + 1);
            continue;
        }
        run.next_frame([&] { take_picture(picture); });
        progress.update(frame + 1);
        if (!gif.put_frame(picture.data(), delay_cs, error)) {
            disarm_cleanup();
            progress.finish();
            return fail_write(error);
        }
    }
    progress.finish();
    const signals_held held;
    const bool ok = gif.commit(error);
    disarm_cleanup();
    return ok ? 0 : fail_write(error);
}
