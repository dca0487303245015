// The environment a child process of the test harnesses gets (tools/xtest, tools/wltest): this
// process's own, with changes applied.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace tools {

// Each change "NAME=value" sets NAME, replacing what this process has; a bare "NAME" takes it
// away.
inline std::vector<std::string> merged_env(const std::vector<std::string>& changes)
{
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e)
        out.emplace_back(*e);
    for (const auto& c : changes) {
        const std::string name = c.substr(0, c.find('='));
        for (auto it = out.begin(); it != out.end();)
            it = it->compare(0, name.size() + 1, name + "=") == 0 ? out.erase(it) : it + 1;
        if (c.find('=') != std::string::npos)
            out.push_back(c);
    }
    return out;
}

}  // namespace tools
