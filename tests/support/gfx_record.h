// A recording stand-in for the gfx/ seam: every call is logged with its arguments, in order.
// Link snowfall::gfx_record instead of the real layer. Main thread only; not thread safe.
#pragma once

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace gfx_record {

enum class op {
    initgraph,
    graphresult,
    closegraph,
    getmaxx,
    getmaxy,
    setactivepage,
    setvisualpage,
    clearviewport,
    line,
    arc,
    delay,
};

// One seam call. args holds the integer arguments as passed (initgraph: the driver value;
// the path goes to text). Results are not logged.
struct call {
    op what;
    std::vector<int> args;
    std::string text;

    static call initgraph(int driver, std::string path = "")
    {
        return {op::initgraph, {driver}, std::move(path)};
    }
    static call graphresult() { return {op::graphresult, {}, {}}; }
    static call closegraph(int wid) { return {op::closegraph, {wid}, {}}; }
    static call getmaxx() { return {op::getmaxx, {}, {}}; }
    static call getmaxy() { return {op::getmaxy, {}, {}}; }
    static call setactivepage(int p) { return {op::setactivepage, {p}, {}}; }
    static call setvisualpage(int p) { return {op::setvisualpage, {p}, {}}; }
    static call clearviewport() { return {op::clearviewport, {}, {}}; }
    static call line(int x1, int y1, int x2, int y2) { return {op::line, {x1, y1, x2, y2}, {}}; }
    static call arc(int x, int y, int st, int end, int r)
    {
        return {op::arc, {x, y, st, end, r}, {}};
    }
    static call delay(int ms) { return {op::delay, {ms}, {}}; }

    bool operator==(const call& o) const
    {
        return what == o.what && args == o.args && text == o.text;
    }
    bool operator!=(const call& o) const { return !(*this == o); }
};

const char* name(op o);
std::ostream& operator<<(std::ostream& os, op o);
// Prints as the call reads in code, e.g. line(1, 2, 3, 4); GoogleTest uses it in messages.
std::ostream& operator<<(std::ostream& os, const call& c);

// Clears the log, the hook, and restores the defaults: surface 639 x 479, graphresult grOk,
// initgraph filling mode with 2.
void reset();
// What getmaxx() and getmaxy() report.
void set_size(int maxx, int maxy);
// What graphresult() reports, every time it is asked.
void set_result(int code);
// Called with each call right after it is logged; lets a test look at other state
// (rand(), stdout) at the moment of a particular call. Empty to remove.
void set_hook(std::function<void(const call&)> hook);

const std::vector<call>& calls();
// The log so far, leaving it empty.
std::vector<call> take();

// The calls whose op is one of these, in order.
std::vector<call> only(const std::vector<call>& log, std::initializer_list<op> ops);
// Just the ops of a log, for order checks that ignore arguments.
std::vector<op> ops_of(const std::vector<call>& log);

}  // namespace gfx_record
