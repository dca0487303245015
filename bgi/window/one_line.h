// A display server's own words (an X server's refusal, a compositor's protocol error) and names
// from outside (DISPLAY, WAYLAND_DISPLAY) made fit for the one "gfx:" line: either may hold
// newlines or escape sequences that would break the line or reach the terminal. Shared by the
// backends; no window system here.
#pragma once

#include <cstddef>
#include <string>

namespace bgi {

// text's first n bytes (up to a NUL) as printable ASCII on one line: line breaks and tabs become
// blanks, every other control or non-ASCII byte '?'; trailing blanks and full stops dropped, as
// the line goes on after it.
inline std::string one_line(const char* text, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n && text[i] != '\0'; ++i) {
        const char c = text[i];
        s.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : (c >= 0x20 && c < 0x7F) ? c : '?');
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

inline std::string one_line(const std::string& text) { return one_line(text.data(), text.size()); }

// A name from outside (an environment variable's value, a file's path) for the middle of the
// line: each control or non-ASCII byte '?', line breaks too, and nothing dropped, so the name
// stays as long as it is and is told from what stands beside it.
inline std::string one_line_name(const std::string& name)
{
    std::string s;
    for (const char c : name)
        s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return s;
}

}  // namespace bgi
