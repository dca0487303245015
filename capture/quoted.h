// Outside text in a message of snowfall-capture (a file's name, an argument as given): in single
// quotes, each control character shown as '?', so the message stays on one line and sends
// nothing to the terminal whatever the text holds.
#pragma once

#include <string>

namespace capture {

inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (const char c : s)
        q += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return q + "'";
}

}  // namespace capture
