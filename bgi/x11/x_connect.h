// Before Xlib connects: our own look at the X server named by DISPLAY, bounded in time. Xlib's
// connect waits for ever on a server that accepts and never answers, and prints the server's
// refusal on its own; this asks the server the same question Xlib will (the connection setup,
// with the same authority) and words the answer once.
#pragma once

#include <chrono>
#include <string>

namespace bgi {

// Connects to display (DISPLAY's form: [host]:number[.screen]), sends the connection setup with
// the authority Xlib would send, and waits at most limit for the answer. True if the server
// accepts, with held the descriptor of this connection, which the caller closes once Xlib has
// connected: a server that resets when its last client leaves (and ends then, started with
// -terminate) would do so between the two. Otherwise why is one clause naming the display and
// the reason, e.g. "the X server at :31 refused the connection: Authorization required". An
// authority file that is no regular file or is too large to be one fails it first, unread,
// since libXau would read it without end.
bool x_server_answers(const char* display, std::chrono::milliseconds limit, int& held,
                      std::string& why);

// Lets the held connection go and waits, at most limit, until the server has closed its end:
// only then is its client slot free for another connection (a server with no other slot
// refuses one that comes before it has seen ours leave).
void x_let_go(int held, std::chrono::milliseconds limit);

}  // namespace bgi
