// GNUstep's files in a folder of a test's own: its defaults (HOME, GNUSTEP_USER_ROOT), its
// message ports and the names of the daemons it starts (under TEMP, which GNUstep takes for its
// temporary folder, not TMPDIR; else /tmp, shared by every test running beside), and the
// daemons themselves (gdnc), which are not the test's children and are found by the folder in
// their environment.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gnustep {

inline std::vector<std::string> env_in(const std::string& folder)
{
    return {"HOME=" + folder, "GNUSTEP_USER_ROOT=" + folder + "/GNUstep", "TEMP=" + folder,
            "TMPDIR=" + folder};
}

// Processes whose environment holds TMPDIR=folder.
inline std::vector<pid_t> started_in(const std::string& folder)
{
    std::vector<pid_t> found;
    const std::string mark = "TMPDIR=" + folder;
    DIR* proc = ::opendir("/proc");
    while (proc) {
        const dirent* e = ::readdir(proc);
        if (!e)
            break;
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0 || pid == ::getpid())
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/environ");
        const std::string env((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t at = 0; at < env.size();) {
            const std::size_t end = env.find('\0', at);
            if (env.compare(at, end == std::string::npos ? end : end - at, mark) == 0) {
                found.push_back(pid);
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    if (proc)
        ::closedir(proc);
    return found;
}

inline void end_started_in(const std::string& folder)
{
    for (pid_t pid : started_in(folder))
        ::kill(pid, SIGKILL);
}

}  // namespace gnustep
