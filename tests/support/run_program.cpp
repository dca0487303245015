/*
 * Forks and execs a program with stdin from /dev/null and stdout and stderr on two pipes. The
 * parent polls both pipes until each reaches end of file, then reaps the child and decodes its
 * wait status. A failed pipe() returns the default result, with status -1 and no output.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool drain(int fd, std::string& into)
{
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        into.append(buf, static_cast<std::size_t>(n));
    // False on end of file or a read error; the caller then closes that pipe.
    return n > 0;
}

}  // namespace

program_result run_program(const std::string& path)
{
    program_result r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Exec failed: exit at once with 127, without running the child's inherited atexit
        // handlers or stream flushes.
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Read both pipes together so neither can fill up and stall the child.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    // Poll waits with no timeout; the loop ends when both pipes are closed or poll fails.
    while (open_fds > 0 && poll(fds, 2, -1) > 0) {
        for (pollfd& p : fds) {
            // POLLHUP is included so a writer's close ends the loop even when no POLLIN is
            // reported.
            if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP)) &&
                !drain(p.fd, &p == &fds[0] ? r.out : r.err)) {
                close(p.fd);
                p.fd = -1;
                --open_fds;
            }
        }
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    // Only one of these holds, so status stays -1 when a signal ended the child.
    if (WIFEXITED(ws))
        r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws))
        r.signal = WTERMSIG(ws);
    return r;
}
