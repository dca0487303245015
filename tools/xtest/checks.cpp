// The clean-end check and its helpers for window tests and tools.
#include "tools/xtest/checks.h"

#include <algorithm>

namespace xtest {

int lines_in(const std::string& s)
{
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

std::string unclean_exit(const run_result& r, const std::string& out)
{
    std::string what;
    const auto add = [&](const std::string& fault) { what += (what.empty() ? "" : "; ") + fault; };
    if (!r.finished)
        add("still running at the time limit (killed)");
    else if (!r.exited)
        add("ended by signal " + std::to_string(r.signal));
    else if (r.status != 0)
        add("status " + std::to_string(r.status));
    if (r.out != out)
        add("stdout \"" + r.out + "\", expected \"" + out + "\"");
    if (!r.err.empty())
        add("stderr \"" + r.err + "\"");
    return what;
}

}  // namespace xtest
