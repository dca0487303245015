// The main-thread host: the process's main thread serves the windows, and the program's own
// main runs on a thread of its own. The build routes the entry here: GNU ld's --wrap=main
// makes __wrap_main the entry and __real_main the program's main; Apple's linker, which has
// no --wrap, is given this file's entry instead (-e _bgi_host_main) and it calls main by its
// symbol. The program's sources do not change.
//
// The main thread waits for a window_open, serves that window until window_close, and waits
// again. The program's thread ends the process: through exit when its main returns, as the
// program would have on the main thread, or at a graphics call after a close; the main thread
// may end it too, as a serving thread does (process_end.h).
#include "bgi/window/host.h"
#include "bgi/window/thread_host.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__APPLE__)
// The program's main by its symbol, since C++ does not let a program call main.
extern "C" int bgi_program_main(int argc, char** argv, char** envp) __asm__("_main");
#else
// NOLINTNEXTLINE(bugprone-reserved-identifier): GNU ld's name for the program's main
extern "C" int __real_main(int argc, char** argv, char** envp);
#define bgi_program_main __real_main
#endif

namespace bgi {

namespace {

struct main_host {
    std::mutex m;
    std::condition_variable cv;
    window_session* request = nullptr;  // the window being served, from window_open to its end
    bool serving = false;
};

// Never destroyed: the program's thread may run exit while the main thread waits here.
main_host& host()
{
    static main_host* h = new main_host;
    return *h;
}

struct program_args {
    int argc;
    char** argv;
    char** envp;
};

void* run_program(void* p)
{
    const program_args* a = static_cast<const program_args*>(p);
    std::exit(bgi_program_main(a->argc, a->argv, a->envp));
}

// The stack a main thread gets on Linux by default; a thread's default is smaller on macOS
// (512 KiB), and the program was written for a main thread's.
constexpr std::size_t program_stack = 8u << 20;

[[noreturn]] void serve_on_main_thread(int argc, char** argv, char** envp)
{
    static program_args args{argc, argv, envp};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, program_stack);
    pthread_t program;
    const int err = pthread_create(&program, &attr, run_program, &args);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        std::fprintf(stderr, "gfx: cannot start the program's thread: %s\n", std::strerror(err));
        std::exit(1);
    }
    pthread_detach(program);
    // After the program's thread is made, so that it keeps the signals as they were.
    prepare_main_thread_host();
    main_host& h = host();
    for (;;) {
        window_session* w;
        {
            std::unique_lock<std::mutex> lock(h.m);
            h.cv.wait(lock, [&] { return h.request && !h.serving; });
            w = h.request;
            h.serving = true;
        }
        serve(*w);
        {
            std::lock_guard<std::mutex> lock(h.m);
            h.request = nullptr;
            h.serving = false;
        }
        h.cv.notify_all();
    }
}

}  // namespace

bool host_start(window_session& w, std::string& /*why*/)
{
    main_host& h = host();
    {
        std::lock_guard<std::mutex> lock(h.m);
        h.request = &w;
    }
    h.cv.notify_all();
    return true;
}

void host_join(window_session& w)
{
    main_host& h = host();
    std::unique_lock<std::mutex> lock(h.m);
    h.cv.wait(lock, [&] { return h.request != &w; });
}

}  // namespace bgi

#if defined(__APPLE__)
extern "C" int bgi_host_main(int argc, char** argv, char** envp)
#else
// NOLINTNEXTLINE(bugprone-reserved-identifier): the entry GNU ld's --wrap=main makes
extern "C" int __wrap_main(int argc, char** argv, char** envp)
#endif
{
    bgi::serve_on_main_thread(argc, argv, envp);
}
