// The yardstick for snowfall's whole cost under X: one thread doing the same model (70 flakes,
// rays in double precision, a 5 ms sleep a frame) and, at most once a refresh, the last frame
// shown drawn black, the new one white and one XShmPutImage, never waiting for the server.
// Written for measuring, not for showing: no events are asked for, a put may tear, and the
// pixels are its own plain line and circle. bench/program_speed.sh runs it beside snowfall.
// Usage: x_reference [refresh-hz]   (default 60)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// put() clips every pixel to these bounds, so rays and rings that cross an edge are cut rather
// than wrapped.
constexpr int width = 640, height = 480;

struct shape {
    bool ring;
    // For a ring, y2 is left at 0 and unused.
    int x1, y1, x2, y2;  // a ray's ends, or a ring's centre and radius in x2
};

struct flake {
    int x, y, r;
    // One angle per ray, in radians; the main loop advances each one every frame.
    std::vector<float> angles;
};

flake make_flake(int x, int y)
{
    // Braced members are evaluated in order, so the radius (10..19) is drawn before the ray count
    // (6..15); n = 8 gives rays 45 degrees apart.
    flake f{x, y, std::rand() % 10 + 10, {}};
    const int n = std::rand() % 10 + 6;
    for (int i = 0; i < n; ++i)
        f.angles.push_back(static_cast<float>(6.283185307179586 * i / n));
    return f;
}

struct image {
    std::uint32_t* px;
    int stride;
    // stride counts 32-bit pixels per row, not bytes.
    void put(int x, int y, std::uint32_t c) const
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            px[y * stride + x] = c;
    }
    void line(int x1, int y1, int x2, int y2, std::uint32_t c) const
    {
        // Error-driven line: dy is kept negative, so e = dx + dy. For (0,0) to (3,1) the points
        // are (0,0), (1,0), (2,1), (3,1).
        const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
        const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
        for (int e = dx + dy;;) {
            put(x1, y1, c);
            if (x1 == x2 && y1 == y2)
                return;
            const int e2 = 2 * e;
            // Both tests can pass in one step, which makes a diagonal move.
            if (e2 >= dy)
                e += dy, x1 += sx;
            if (e2 <= dx)
                e += dx, y1 += sy;
        }
    }
    void circle(int cx, int cy, int r, std::uint32_t c) const
    {
        // Midpoint circle over one octant while x >= y, each point mirrored eight ways.
        for (int x = r, y = 0, e = 1 - r; x >= y; ++y) {
            put(cx + x, cy + y, c), put(cx - x, cy + y, c), put(cx + x, cy - y, c);
            put(cx - x, cy - y, c), put(cx + y, cy + x, c), put(cx - y, cy + x, c);
            put(cx + y, cy - x, c), put(cx - y, cy - x, c);
            // On a non-negative error, x is decremented inside the expression before the sum is
            // taken.
            e += e < 0 ? 2 * y + 3 : 2 * (y - --x) + 3;
        }
    }
    // One colour for the whole list: colour 0 erases a list by drawing it again in black.
    void draw(const std::vector<shape>& frame, std::uint32_t c) const
    {
        for (const shape& s : frame)
            s.ring ? circle(s.x1, s.y1, s.x2, c) : line(s.x1, s.y1, s.x2, s.y2, c);
    }
};

long long now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv)
{
    // A non-numeric or non-positive argument gives 0 or less, so the period falls back to 60 Hz;
    // 60 gives 16666666 ns.
    const double hz = argc > 1 ? std::atof(argv[1]) : 60;
    const long long period = static_cast<long long>(1e9 / (hz > 0 ? hz : 60));
    Display* d = XOpenDisplay(nullptr);
    // Pixels are written as whole 32-bit words, which relies on depth 24.
    if (!d || !XShmQueryExtension(d) || DefaultDepth(d, DefaultScreen(d)) != 24) {
        std::fprintf(stderr, "x_reference: needs an X display of depth 24 with MIT-SHM\n");
        return 1;
    }
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0);
    XShmSegmentInfo shm{};
    XImage* img = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, nullptr, &shm,
                                  width, height);
    shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * height,
                       IPC_CREAT | 0600);
    shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(d, &shm);
    XMapWindow(d, w);
    // XSync makes the server attach the segment before IPC_RMID marks it, so it goes away once
    // both sides detach.
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    const GC gc = XCreateGC(d, w, 0, nullptr);
    // bytes_per_line / 4 turns the row length into pixels.
    const image out{reinterpret_cast<std::uint32_t*>(img->data), img->bytes_per_line / 4};
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // as delay() sleeps

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::vector<flake> flakes;
    for (int i = 0; i < 70; ++i) {
        const int x = std::rand() % (width - 1), y = std::rand() % (height - 1);
        flakes.push_back(make_flake(x, y));
    }
    std::vector<shape> frame, shown;
    long long next_put = now_ns();
    for (;;) {
        // Tops up by at most one flake a frame, always on row 0.
        if (flakes.size() < 70)
            flakes.push_back(make_flake(std::rand() % (width - 1), 0));
        frame.clear();
        for (flake& f : flakes) {
            // Each ray turns by 5 degrees, expressed in radians, after its end is computed.
            for (float& a : f.angles) {
                const int ex = static_cast<int>(f.x + std::ceil(std::cos(double{a}) * f.r));
                const int ey = static_cast<int>(f.y + std::ceil(std::sin(double{a}) * f.r));
                frame.push_back({false, f.x, f.y, ex, ey});
                a += 0.0872664675f;
            }
            frame.push_back({true, f.x, f.y, f.r / 2, 0});
            // The fall comes after the shapes are built, so the retire test sees the new row.
            ++f.y;
        }
        // A flake goes once its row passes 489, that is 10 rows below the bottom row 479.
        flakes.erase(std::remove_if(flakes.begin(), flakes.end(),
                                    [](const flake& f) { return f.y > height - 1 + 10; }),
                     flakes.end());
        if (now_ns() >= next_put) {
            // Only the pixels of the shapes last shown are blackened; there is no full clear.
            out.draw(shown, 0);
            out.draw(frame, 0xFFFFFF);
            XShmPutImage(d, w, gc, img, 0, 0, 0, 0, width, height, False);
            XFlush(d);
            // frame then holds the old shapes, and the next pass clears it.
            shown.swap(frame);
            next_put += period;
            // When the loop falls more than a period behind, it restarts the schedule from now
            // instead of putting in a burst.
            if (next_put <= now_ns())
                next_put = now_ns() + period;
        }
        const timespec pause{0, 5'000'000};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
}
