// sway, weston and mutter headless for the Wayland window tests, and their readers.
#include "tools/wltest/compositor.h"

#include "tools/child_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace wltest {
namespace {

using steady = std::chrono::steady_clock;

// sway refuses to run as root; the compositors then run as nobody, on a runtime directory of
// that user's. A root client can still connect to their sockets.
constexpr uid_t nobody = 65534;

// Every failure in this file surfaces as a runtime_error whose message starts with "wltest: ".
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("wltest: " + what); }

// The whole file, read as raw bytes; a file that cannot be opened gives an empty string.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using tools::merged_env;

// Runs argv in a process group of its own (so everything it starts can be ended together), its
// output appended to log, or captured into out when out is given. Returns the pid.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log,
            int out_fd = -1)
{
    // The char pointers point into the by-value copies argv and env, which stay alive through
    // exec.
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // With O_CLOEXEC the original descriptor closes at exec, but the copies made by dup2 onto 1
    // and 2 do not carry the flag, so they survive.
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // setpgid is called in both the child and the parent, so the group exists whichever of
        // them runs first. Later kill(-pid) calls depend on this.
        setpgid(0, 0);
        const int null_fd = ::open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : log_fd, 1);
        dup2(log_fd, 2);
        execvpe(args[0], args.data(), envp.data());
        // _exit rather than exit, so that a failed exec does not run the parent's atexit handlers
        // or flush its buffers a second time.
        _exit(127);
    }
    setpgid(pid, pid);
    if (log_fd >= 0)
        ::close(log_fd);
    return pid;
}

int reap(pid_t pid)
{
    int st = 0;
    // Retries waitpid if a signal interrupts it. Returns the exit status, or -1 if the process
    // ended by a signal.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs a short command to its end, with a time limit; its standard output.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& log, int& status, milliseconds timeout = milliseconds(20000))
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
    // The child's stdout is the pipe's write end. Closing the parent's copy lets read return 0
    // once every writer in the child has closed it.
    const pid_t pid = spawn(argv, merged_env(env), log, fds[1]);
    ::close(fds[1]);
    std::string out;
    const auto deadline = steady::now() + timeout;
    // Non-blocking reads let the loop check the deadline. A read that fails with no data waits 2
    // ms and tries again.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        char buf[65536];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (steady::now() > deadline) {
            ::kill(-pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    ::close(fds[0]);
    status = reap(pid);
    return out;
}

// The names include "." and ".."; a directory that cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool is_socket(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A binary PPM (P6), as grim writes it, to 0x00RRGGBB.
std::vector<std::uint32_t> from_ppm(const std::string& data, int& width, int& height)
{
    // Reads the header "P6 W H 255", then skips the single whitespace byte, so the pixels start at
    // tellg. A 2 x 1 image needs 6 bytes after that. width and height are set even when the result
    // is empty.
    std::istringstream in(data);
    std::string magic;
    int max = 0;
    in >> magic >> width >> height >> max;
    in.get();
    if (magic != "P6" || max != 255 || width <= 0 || height <= 0)
        return {};
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (data.size() < start + 3 * n)
        return {};
    std::vector<std::uint32_t> px(n);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start);
    for (std::size_t i = 0; i < n; ++i)
        px[i] = std::uint32_t{p[3 * i]} << 16 | std::uint32_t{p[3 * i + 1]} << 8 | p[3 * i + 2];
    return px;
}

// The integer after "key": in a JSON text, from pos on.
int json_int(const std::string& text, std::size_t pos, const std::string& key)
{
    // The number starts just past the quote, the key, the quote and the colon, which is key.size()
    // + 3 characters. A missing key, or a pos of npos, gives 0.
    const std::size_t at = text.find("\"" + key + "\":", pos);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 3);
}

// weston's screenshooter, asked directly: its own client writes a PNG through cairo, which
// takes our pixels' unused top byte for alpha and loses their colour where it is zero. The
// protocol is one request and one event; its description is written out here.
const wl_interface* shot_types[] = {&wl_output_interface, &wl_buffer_interface};
// The signature "oo" makes take_shot take two objects, the output and then the buffer, with the
// types shot_types lists in that order.
const wl_message shot_requests[] = {{"take_shot", "oo", shot_types}};
const wl_message shot_events[] = {{"done", "", nullptr}};
const wl_interface screenshooter_interface = {"weston_screenshooter", 1, 1,
                                              shot_requests,          1, shot_events};

// Filled in by shot_global during the registry roundtrip in weston_shot.
struct shot_globals {
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    wl_proxy* shooter = nullptr;
};

// Binds version 1 of wl_shm, of the first wl_output announced, and of the screenshooter described
// above. Other globals are ignored.
void shot_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                 std::uint32_t)
{
    auto* g = static_cast<shot_globals*>(data);
    const std::string what = interface;
    if (what == "wl_shm")
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (what == "wl_output" && !g->output)
        g->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (what == "weston_screenshooter")
        g->shooter =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &screenshooter_interface, 1));
}
void shot_global_remove(void*, wl_registry*, std::uint32_t) {}

// The done event only sets the bool that weston_shot's dispatch loop waits on.
void shot_done(void* data, wl_proxy*) { *static_cast<bool*>(data) = true; }

std::vector<std::uint32_t> weston_shot(const std::string& dir, const std::string& socket, int width,
                                       int height)
{
    // Connects through the full path of the compositor's socket in its runtime directory.
    const std::string path = dir + "/" + socket;
    wl_display* d = wl_display_connect(path.c_str());
    if (!d)
        return {};
    shot_globals g;
    const wl_registry_listener listener = {shot_global, shot_global_remove};
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &listener, &g);
    // One roundtrip is enough for the registry to announce the existing globals, so shot_global
    // has run before the check below.
    wl_display_roundtrip(d);
    std::vector<std::uint32_t> px;
    if (g.shm && g.output && g.shooter) {
        // XRGB8888 with a stride of width * 4; 1024 x 768 takes 3,145,728 bytes.
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        const int fd = memfd_create("wltest-shot", MFD_CLOEXEC);
        void* memory = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, static_cast<std::int32_t>(bytes));
            wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4,
                                                          WL_SHM_FORMAT_XRGB8888);
            bool done = false;
            using done_fn = void (*)(void*, wl_proxy*);
            // The listener array is static because the proxy refers to it after this call. Its
            // single entry matches the single event, done.
            static const done_fn shot_listener[] = {shot_done};
            wl_proxy_add_listener(
                g.shooter, reinterpret_cast<void (**)(void)>(const_cast<done_fn*>(shot_listener)),
                &done);
            // Opcode 0 is take_shot, the only request described above.
            wl_proxy_marshal(g.shooter, 0, g.output, buffer);
            // Dispatches until done arrives or the connection fails; on failure px stays empty.
            while (!done && wl_display_dispatch(d) >= 0) {}
            if (done) {
                const auto* p = static_cast<const std::uint32_t*>(memory);
                px.assign(p, p + static_cast<std::size_t>(width) * height);
                // The X byte of XRGB8888 carries no colour, so it is cleared to match the
                // 0x00RRGGBB form used elsewhere.
                for (auto& v : px)
                    v &= 0xFFFFFF;
            }
            wl_buffer_destroy(buffer);
            wl_shm_pool_destroy(pool);
            munmap(memory, bytes);
        }
        if (fd >= 0)
            close(fd);
    }
    if (g.shooter)
        wl_proxy_destroy(g.shooter);
    if (g.output)
        wl_output_destroy(g.output);
    if (g.shm)
        wl_shm_destroy(g.shm);
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    return px;
}

}  // namespace

// mutter and kwin always run at scale 1; the others run at the given scale, at least 1.
compositor::compositor(kind which, const compositor_options& options)
    : which_(which),
      scale_(which == kind::mutter || which == kind::kwin ? 1 : std::max(options.scale, 1))
{
    // Under /tmp rather than TMPDIR: nobody must reach it, and socket paths must stay short.
    char name[] = "/tmp/wltest-XXXXXX";
    // mkdtemp fills in the XXXXXX in name itself.
    if (!mkdtemp(name))
        fail("mkdtemp: " + std::string(std::strerror(errno)));
    dir_ = name;
    const bool root = geteuid() == 0;
    // When run as root, the directory is handed to nobody with mode 0700, since the compositor
    // will run as nobody.
    if (root && (chown(dir_.c_str(), nobody, nobody) != 0 || chmod(dir_.c_str(), 0700) != 0))
        fail("cannot hand the runtime directory to nobody");

    // XDG_RUNTIME_DIR and HOME both point at the fresh directory, so sockets and any files the
    // compositor writes land there.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY", "DISPLAY",
                                    "WAYLAND_SOCKET", "HOME=" + dir_};
    std::vector<std::string> argv;
    // setpriv switches to uid and gid 65534 and drops the supplementary groups before the
    // compositor starts.
    if (root)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const std::string log = dir_ + "/log";
    if (which == kind::sway) {
        const std::string config = dir_ + "/config";
        // The output is 1024 x 768 times scale times screen_factor. At scale 2 this is 2048 x 1536
        // physical pixels, shown at sway scale 2.
        const int f = scale_ * std::max(options.screen_factor, 1);
        std::ofstream(config) << "output HEADLESS-1 resolution " << 1024 * f << "x" << 768 * f
                              << " position 0 0 scale " << scale_ << "\n"
                              << (options.xwayland ? "xwayland enable\n"
                                                     "exec sh -c 'echo \"$DISPLAY\" > "
                                                     "\"$XDG_RUNTIME_DIR/x-display\"'\n"
                                                   : "xwayland disable\n")
                              << "default_border normal\n";
        // The headless backend, no input devices and the pixman renderer let sway run without a
        // GPU or a seat.
        env.insert(env.end(),
                   {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
        argv.insert(argv.end(), {"sway", "-c", config});
    } else if (which == kind::weston) {
        // The screenshooter answers only with --debug.
        argv.insert(argv.end(), {"weston", "--backend=headless-backend.so", "--use-pixman",
                                 "--debug", "--socket=wayland-1", "--width=1024", "--height=768",
                                 "--scale=" + std::to_string(scale_), "--idle-time=0",
                                 "--shell=desktop-shell.so"});
    } else if (which == kind::kwin) {
        // A copy without the file capability (cap_sys_resource) the installed one carries,
        // which a process whose bounding set lacks it could not execute.
        const std::string kwin = dir_ + "/kwin_wayland";
        std::error_code e;
        std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin, e);
        if (e || chmod(kwin.c_str(), 0755) != 0)
            fail("cannot copy kwin_wayland: " + e.message());
        env.push_back("KWIN_COMPOSE=Q");
        argv.insert(argv.end(),
                    {"dbus-run-session", "--", kwin, "--no-lockscreen", "--wayland-display",
                     options.wayland_host, "--socket", "wayland-1", "--scale", options.kwin_scale,
                     "--width", "1024", "--height", "768"});
    } else if (!options.nested_on.empty()) {
        // Nested mutter draws into the X display named by options.nested_on.
        env.push_back("DISPLAY=" + options.nested_on);
        // Fits in sway's 1024 x 768 (times the scale, with a screen as much larger).
        const int f = std::max(options.scale, 1);
        // At scale 2 this gives a 2000 x 1400 mode at monitor scale 2. That fits the host sway's
        // 2048 x 1536, because stage sets screen_factor to the scale.
        env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(1000 * f) + "x" +
                      std::to_string(700 * f));
        env.push_back("MUTTER_DEBUG_DUMMY_MONITOR_SCALES=" + std::to_string(f));
        argv.insert(argv.end(), {"dbus-run-session", "--", "mutter", "--nested", "--wayland",
                                 "--no-x11", "--wayland-display=wayland-1"});
    } else {
        argv.insert(argv.end(),
                    {"dbus-run-session", "--", "mutter", "--headless", "--wayland", "--no-x11",
                     "--wayland-display=wayland-1", "--virtual-monitor", "1024x768"});
    }
    // Everything the compositor prints goes to dir_/log, which the failure messages quote.
    pid_ = spawn(argv, merged_env(env), log);

    // Up once its socket is there (and sway's IPC socket, and Xwayland's display if asked).
    const auto deadline = steady::now() + std::chrono::seconds(30);
    for (;;) {
        for (const auto& n : list_dir(dir_)) {
            // A name without a dot skips the lock files next to the socket, such as
            // wayland-1.lock, and is_socket rejects anything that is not a socket yet.
            if (n.compare(0, 8, "wayland-") == 0 && n.find('.') == std::string::npos &&
                is_socket(dir_ + "/" + n))
                socket_ = n;
            if (n.compare(0, 9, "sway-ipc.") == 0)
                ipc_ = dir_ + "/" + n;
        }
        if (options.xwayland)
            x_display_ = read_text(dir_ + "/x-display");
        // Strips the newline that echo writes. Until the file exists, read_text gives an empty
        // string and the loop keeps waiting.
        while (!x_display_.empty() && x_display_.back() == '\n')
            x_display_.pop_back();
        const bool up = !socket_.empty() && (which != kind::sway || !ipc_.empty()) &&
                        (!options.xwayland || !x_display_.empty());
        int st = 0;
        // A compositor that has already ended is reaped here, and pid_ is cleared so that kill()
        // does not signal that pid again.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            fail("the compositor ended at start: " + read_text(log));
        }
        if (up)
            break;
        if (steady::now() > deadline) {
            // Kills the whole group before throwing, so nothing started so far keeps running.
            kill();
            fail("the compositor did not come up: " + read_text(log));
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (which == kind::sway) {
        // sway makes its socket before it takes IPC requests.
        for (;;) {
            int status = 0;
            // Retries get_version every 20 ms until it exits 0, within the same 30 s deadline as
            // the socket wait.
            run({"swaymsg", "-s", ipc_, "-t", "get_version"}, {}, dir_ + "/log", status);
            if (status == 0)
                break;
            if (steady::now() > deadline) {
                kill();
                fail("sway does not answer on its IPC socket");
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
}

compositor::~compositor()
{
    // The process group is killed before the directory is removed.
    kill();
    // mutter leaves D-Bus and dconf folders in it.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> compositor::env() const
{
    // Without Xwayland the DISPLAY entry has no value, as the constructor passes it for the
    // compositor. WAYLAND_SOCKET is passed the same way.
    return {"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=" + socket_,
            x_display_.empty() ? "DISPLAY" : "DISPLAY=" + x_display_, "WAYLAND_SOCKET"};
}

std::vector<pid_t> compositor::processes() const
{
    std::vector<pid_t> out;
    // Names in /proc that are not numbers give 0 and are skipped; every process whose group is the
    // compositor's is collected.
    for (const auto& n : list_dir("/proc")) {
        const pid_t p = std::atoi(n.c_str());
        if (p > 0 && getpgid(p) == pid_)
            out.push_back(p);
    }
    return out;
}

std::string compositor::log() const { return read_text(dir_ + "/log"); }

void compositor::kill()
{
    // After a kill, or after the compositor was reaped at start, pid_ is -1 and the call does
    // nothing.
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    reap(pid_);
    pid_ = -1;
}

// Passes args to sway over its IPC socket. A nonzero exit throws with swaymsg's output.
std::string compositor::swaymsg(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {"swaymsg", "-s", ipc_};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = 0;
    std::string out = run(argv, {}, dir_ + "/log", status);
    if (status != 0)
        fail("swaymsg failed: " + out);
    return out;
}

void compositor::x_click(int x, int y) const
{
    if (x_display_.empty())
        fail("x_click: this compositor runs no Xwayland");
    std::vector<std::string> argv;
    if (geteuid() == 0)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // Moves the pointer and waits for the move to take effect, pauses 0.2 s, then clicks button 1.
    // When root, it runs as nobody, like the compositor.
    argv.insert(argv.end(), {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y),
                             "sleep", "0.2", "click", "1"});
    int status = 0;
    const std::string out = run(argv, {"DISPLAY=" + x_display_}, dir_ + "/log", status);
    if (status != 0)
        fail("xdotool failed: " + out);
}

view compositor::find_view(const std::string& app_id, milliseconds timeout) const
{
    const auto deadline = steady::now() + timeout;
    for (;;) {
        int status = 0;
        // Both the socket and app_id reach the shell as $1 and $2, so no quoting of them is
        // needed. jq prints the first node whose app_id matches, or null.
        const std::string script = "swaymsg -r -s \"$1\" -t get_tree | jq -c --arg id \"$2\" "
                                   "'[.. | objects | select(.app_id? == $id)] | first'";
        const std::string tree =
            run({"sh", "-c", script, "sh", ipc_, app_id}, {}, dir_ + "/log", status);
        view v;
        if (status == 0 && tree.compare(0, 4, "null") != 0 && !tree.empty()) {
            const std::size_t rect = tree.find("\"rect\":");
            const std::size_t window_rect = tree.find("\"window_rect\":");
            const auto text = [&](const std::string& key) {
                const std::size_t at = tree.find("\"" + key + "\":\"");
                if (at == std::string::npos)
                    return std::string();
                // The value starts after the quote, the key, the quote, the colon and the opening
                // quote: key.size() + 4 characters.
                const std::size_t from = at + key.size() + 4;
                return tree.substr(from, tree.find('"', from) - from);
            };
            v.title = text("name");
            v.app_id = text("app_id");
            // The node's rect plus the window_rect offset inside it: a rect.x of 100 and a
            // window_rect.x of 2 give 102.
            v.x = json_int(tree, rect, "x") + json_int(tree, window_rect, "x");
            v.y = json_int(tree, rect, "y") + json_int(tree, window_rect, "y");
            v.width = json_int(tree, window_rect, "width");
            v.height = json_int(tree, window_rect, "height");
            v.visible = tree.find("\"visible\":true") != std::string::npos;
            // A view counts as found only with a positive width. A timeout of 0 makes a single
            // attempt.
            v.found = v.width > 0;
        }
        if (v.found || steady::now() > deadline)
            return v;
        std::this_thread::sleep_for(milliseconds(20));
    }
}

std::vector<std::uint32_t> compositor::capture_screen(int& width, int& height) const
{
    width = height = 0;
    int status = 0;
    if (which_ == kind::sway) {
        // sway: grim writes the whole output as PPM to stdout. weston: the screenshooter, at 1024
        // x 768 times the scale. Other kinds return nothing, with 0 x 0.
        const std::string ppm = run({"grim", "-t", "ppm", "-"}, env(), dir_ + "/log", status);
        return status == 0 ? from_ppm(ppm, width, height) : std::vector<std::uint32_t>{};
    }
    if (which_ == kind::weston) {
        auto px = weston_shot(dir_, socket_, 1024 * scale_, 768 * scale_);
        if (!px.empty()) {
            width = 1024 * scale_;
            height = 768 * scale_;
        }
        return px;
    }
    return {};
}

std::vector<std::uint32_t> compositor::capture(int x, int y, int width, int height) const
{
    int w = 0, h = 0;
    // On sway at scale 1, grim cuts out the region itself, and the result is kept only if its size
    // matches exactly.
    if (which_ == kind::sway && scale_ == 1) {
        int status = 0;
        const std::string ppm = run({"grim", "-t", "ppm", "-g",
                                     std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(width) + "x" + std::to_string(height),
                                     "-"},
                                    env(), dir_ + "/log", status);
        auto px = status == 0 ? from_ppm(ppm, w, h) : std::vector<std::uint32_t>{};
        return w == width && h == height ? px : std::vector<std::uint32_t>{};
    }
    const auto screen = capture_screen(w, h);
    // Otherwise the region is cut from a whole-screen capture and must lie inside it: x = 10 with
    // width 640 on a 1024-wide screen ends at 650, which fits.
    if (screen.empty() || x < 0 || y < 0 || x + width > w || y + height > h)
        return {};
    std::vector<std::uint32_t> px;
    px.reserve(static_cast<std::size_t>(width) * height);
    for (int row = y; row < y + height; ++row) {
        const auto* from = screen.data() + static_cast<std::size_t>(row) * w + x;
        px.insert(px.end(), from, from + width);
    }
    return px;
}

// A stage other than mutter is a single compositor at that scale. mutter gets a host sway with
// Xwayland, enlarged by the scale, and runs nested on that host's X display.
stage::stage(kind which, int scale) : which(which), scale_(std::max(scale, 1))
{
    if (which != kind::mutter) {
        compositor_options scaled;
        scaled.scale = scale;
        shown_on_ = std::make_unique<compositor>(which, scaled);
        return;
    }
    compositor_options with_x;
    with_x.xwayland = true;
    with_x.screen_factor = scale;
    host_ = std::make_unique<compositor>(kind::sway, with_x);
    compositor_options nested;
    nested.nested_on = host_->x_display();
    nested.scale = scale;
    shown_on_ = std::make_unique<compositor>(kind::mutter, nested);
}

temp_dir::temp_dir(const std::string& stem)
{
    // mkdtemp writes into the string's own buffer; the destructor removes the whole tree and
    // ignores errors.
    std::string name = "/tmp/" + stem + "-XXXXXX";
    if (!mkdtemp(name.data()))
        fail("mkdtemp: " + std::string(std::strerror(errno)));
    path = name;
}

temp_dir::~temp_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::uint32_t> stage::capture_window(locator locate) const
{
    // The window is taken to be 640 x 480 at scale 1, in screen pixels.
    const int width = 640 * scale_, height = 480 * scale_;
    if (which == kind::sway) {
        // Its tree is in the windows' units.
        const view v = shown_on_->find_view("snowfall", milliseconds(0));
        return v.found ? shown_on_->capture(v.x * scale_, v.y * scale_, width, height)
                       : std::vector<std::uint32_t>{};
    }
    int w = 0, h = 0, x = 0, y = 0;
    const auto screen = this->screen().capture_screen(w, h);
    // Other compositors give no usable tree, so locate searches the whole screen for where the
    // frame lies.
    if (screen.empty() || !locate(screen, w, h, width, height, x, y))
        return {};
    std::vector<std::uint32_t> px;
    px.reserve(std::size_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height));
    for (int row = y; row < y + height; ++row) {
        const auto* from = screen.data() + static_cast<std::size_t>(row) * w + x;
        px.insert(px.end(), from, from + width);
    }
    return px;
}

// Scans each origin, top to bottom and left to right, for a frame_width x frame_height rectangle
// whose one-pixel border is all 0xFFFFFF. The first match wins. Two opposite corners are checked
// first as a quick reject. screen must hold width * height pixels.
bool locate_frame(const std::vector<std::uint32_t>& screen, int width, int height, int frame_width,
                  int frame_height, int& x, int& y)
{
    const auto white = [&](int px, int py) {
        return screen[static_cast<std::size_t>(py) * width + px] == 0xFFFFFF;
    };
    for (int oy = 0; oy + frame_height <= height; ++oy) {
        for (int ox = 0; ox + frame_width <= width; ++ox) {
            if (!white(ox, oy) || !white(ox + frame_width - 1, oy + frame_height - 1))
                continue;
            bool frame = true;
            for (int i = 0; i < frame_width && frame; ++i)
                frame = white(ox + i, oy) && white(ox + i, oy + frame_height - 1);
            for (int i = 0; i < frame_height && frame; ++i)
                frame = white(ox, oy + i) && white(ox + frame_width - 1, oy + i);
            if (frame) {
                x = ox;
                y = oy;
                return true;
            }
        }
    }
    return false;
}

bool locate_black_and_white(const std::vector<std::uint32_t>& screen, int screen_width,
                            int screen_height, int width, int height, int& x, int& y)
{
    if (screen.size() != static_cast<std::size_t>(screen_width) * screen_height)
        return false;
    // other[r][c]: pixels neither black nor white above and left of (c, r), exclusive.
    const int w1 = screen_width + 1;
    // A summed-area table one row and one column larger than the screen, so that row 0 and column
    // 0 stay at zero and need no bounds checks.
    std::vector<int> other(static_cast<std::size_t>(w1) * (screen_height + 1), 0);
    const auto at = [&](int c, int r) -> int& {
        return other[static_cast<std::size_t>(r) * w1 + c];
    };
    for (int r = 0; r < screen_height; ++r)
        for (int c = 0; c < screen_width; ++c) {
            const std::uint32_t p = screen[static_cast<std::size_t>(r) * screen_width + c];
            // Each entry is left plus above minus the diagonal plus this pixel. With one coloured
            // pixel at (1, 0) on a 2 x 2 screen, at(2, 2) is 1.
            at(c + 1, r + 1) =
                at(c, r + 1) + at(c + 1, r) - at(c, r) + (p != 0xFFFFFF && p != 0x000000 ? 1 : 0);
        }
    const auto others = [&](int left, int top, int w, int h) {
        // Counts the other pixels in any rectangle in constant time, by inclusion and exclusion of
        // four corners.
        return at(left + w, top + h) - at(left, top + h) - at(left + w, top) + at(left, top);
    };
    int found = 0;
    for (int top = 0; top + height <= screen_height; ++top)
        for (int left = 0; left + width <= screen_width; ++left) {
            if (others(left, top, width, height) != 0)
                continue;
            // Each of the four checks rejects a position if the one-pixel strip just outside that
            // side is also all black and white, so an accepted area cannot grow in any direction.
            // The screen's edge counts as a border.
            if (top > 0 && others(left, top - 1, width, 1) == 0)
                continue;
            if (left > 0 && others(left - 1, top, 1, height) == 0)
                continue;
            if (top + height < screen_height && others(left, top + height, width, 1) == 0)
                continue;
            if (left + width < screen_width && others(left + width, top, 1, height) == 0)
                continue;
            if (++found == 1) {
                x = left;
                y = top;
            }
        }
    // Only a single such area counts. x and y hold the first one found, but more than one gives
    // false.
    return found == 1;
}

}  // namespace wltest
