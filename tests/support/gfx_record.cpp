// The recording seam: implements every gfx/ call by logging it. delay() returns at once.
#include "tests/support/gfx_record.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "gfx/graphics.h"

namespace gfx_record {
namespace {

// Holds the double's whole shared state, so reset() can restore every default with one assignment.
struct state {
    std::vector<call> log;
    std::function<void(const call&)> hook;
    int maxx = 639;
    int maxy = 479;
    int result = grOk;
};

// Built on first use, so other files' static initialisers may configure the double.
state& st()
{
    static state s;
    return s;
}

// The call is stored before the hook runs, so the hook sees it as calls().back() with the log
// already including it.
void add(call c)
{
    st().log.push_back(std::move(c));
    if (st().hook)
        st().hook(st().log.back());
}

}  // namespace

const char* name(op o)
{
    switch (o) {
    case op::initgraph: return "initgraph";
    case op::graphresult: return "graphresult";
    case op::closegraph: return "closegraph";
    case op::getmaxx: return "getmaxx";
    case op::getmaxy: return "getmaxy";
    case op::setactivepage: return "setactivepage";
    case op::setvisualpage: return "setvisualpage";
    case op::clearviewport: return "clearviewport";
    case op::line: return "line";
    case op::arc: return "arc";
    case op::delay: return "delay";
    }
    // Reached only for a value outside the enumerators, which the switch does not cover.
    return "?";
}

std::ostream& operator<<(std::ostream& os, op o) { return os << name(o); }

std::ostream& operator<<(std::ostream& os, const call& c)
{
    os << name(c.what) << '(';
    for (std::size_t i = 0; i < c.args.size(); ++i)
        os << (i ? ", " : "") << c.args[i];
    // Only initgraph carries text, so other calls print just their integers.
    if (c.what == op::initgraph)
        os << ", \"" << c.text << '"';
    return os << ')';
}

// Replaces the state wholesale, which also clears the hook and the log.
void reset() { st() = state{}; }
void set_size(int maxx, int maxy)
{
    st().maxx = maxx;
    st().maxy = maxy;
}
void set_result(int code) { st().result = code; }
void set_hook(std::function<void(const call&)> hook) { st().hook = std::move(hook); }

const std::vector<call>& calls() { return st().log; }
// Moves the log out and leaves an empty vector behind, so the next take() returns only calls made
// after this one.
std::vector<call> take() { return std::exchange(st().log, {}); }

std::vector<call> only(const std::vector<call>& log, std::initializer_list<op> ops)
{
    std::vector<call> out;
    // Keeps the log's order; ops listed twice in ops do not duplicate a call.
    for (const call& c : log)
        if (std::find(ops.begin(), ops.end(), c.what) != ops.end())
            out.push_back(c);
    return out;
}

std::vector<op> ops_of(const std::vector<call>& log)
{
    std::vector<op> out;
    // One op per call, so the final size is known in advance.
    out.reserve(log.size());
    for (const call& c : log)
        out.push_back(c.what);
    return out;
}

}  // namespace gfx_record

using gfx_record::call;

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver)
{
    // VGA high resolution, as automatic detection would pick.
    *graphmode = 2;
    // The driver is logged as passed in, and the mode written above is not logged. A null path is
    // recorded as the text "(null)" so the call can still be compared.
    gfx_record::add(call::initgraph(*graphdriver, pathtodriver ? pathtodriver : "(null)"));
}

int graphresult()
{
    gfx_record::add(call::graphresult());
    // The configured code is returned on every call and never cleared, unlike a real error that is
    // read once.
    return gfx_record::st().result;
}

void closegraph(int wid) { gfx_record::add(call::closegraph(wid)); }

int getmaxx()
{
    gfx_record::add(call::getmaxx());
    return gfx_record::st().maxx;
}

int getmaxy()
{
    gfx_record::add(call::getmaxy());
    return gfx_record::st().maxy;
}

void setactivepage(int page) { gfx_record::add(call::setactivepage(page)); }
void setvisualpage(int page) { gfx_record::add(call::setvisualpage(page)); }
void clearviewport() { gfx_record::add(call::clearviewport()); }
void line(int x1, int y1, int x2, int y2) { gfx_record::add(call::line(x1, y1, x2, y2)); }
void arc(int x, int y, int stangle, int endangle, int radius)
{
    gfx_record::add(call::arc(x, y, stangle, endangle, radius));
}
void delay(int ms) { gfx_record::add(call::delay(ms)); }
