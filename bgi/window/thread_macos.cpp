// The serving thread's platform facts on macOS: Mach says what the program's thread is doing.
#include "bgi/window/thread_host.h"

#include <mach/mach.h>
#include <pthread.h>
#include <signal.h>

namespace bgi {

void prepare_main_thread_host()
{
    // As on Linux: a write to a lost connection fails on this thread instead of ending the
    // process, and the program's own output keeps SIGPIPE's usual meaning.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

void prepare_window_thread()
{
    prepare_main_thread_host();
    pthread_setname_np("gfx-window");
}

bool room_for_a_window(std::string& /*why*/) { return true; }

unsigned long long address_space_left() { return ~0ull; }

struct main_thread_watch::facts {
    mach_port_t thread = MACH_PORT_NULL;
};

main_thread_watch::main_thread_watch() : f_(new facts)
{
    f_->thread = pthread_mach_thread_np(pthread_self());
}

main_thread_watch::~main_thread_watch() { delete f_; }

namespace {

bool basic_info(mach_port_t thread, thread_basic_info_data_t& info)
{
    mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
    return thread_info(thread, THREAD_BASIC_INFO, reinterpret_cast<thread_info_t>(&info), &count) ==
           KERN_SUCCESS;
}

}  // namespace

std::chrono::nanoseconds main_thread_watch::cpu_time() const
{
    thread_basic_info_data_t info{};
    if (!basic_info(f_->thread, info))
        return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(info.user_time.seconds + info.system_time.seconds) +
           std::chrono::microseconds(info.user_time.microseconds + info.system_time.microseconds);
}

// TH_STATE_RUNNING covers running and waiting for a CPU, as Linux's R does.
bool main_thread_watch::runnable()
{
    thread_basic_info_data_t info{};
    return basic_info(f_->thread, info) && info.run_state == TH_STATE_RUNNING;
}

}  // namespace bgi
