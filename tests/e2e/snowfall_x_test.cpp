// The real snowfall program against a private X server, seen from outside as any X client
// sees it: its output, its window and its pixels, its exit status.
#include "tools/xtest/checks.h"
#include "tools/xtest/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using xtest::caption;
using xtest::end_limit;
using xtest::lines_in;
using xtest::milliseconds;
using xtest::start_limit;

// The program built here, or another copy of it (an installed one) named by SNOWFALL_BIN in
// the environment, so the same tests check what a package installs.
const std::string snowfall = [] {
  const char* other = std::getenv("SNOWFALL_BIN");
  return std::string(other != nullptr && *other != '\0' ? other : SNOWFALL_BIN);
}();
const std::string ok_line = " graph == OK\n";
constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t black = 0x000000;


// Starts snowfall on x and waits for its window (its own, not one a previous run left).
::testing::AssertionResult start(xtest::xserver& x, std::unique_ptr<xtest::child>& app,
                                 xtest::window_id& window) {
  app = std::make_unique<xtest::child>(std::vector<std::string>{snowfall}, x.env());
  window = x.find_window(caption, start_limit, app->pid());
  if (!window)
    return ::testing::AssertionFailure() << "no window; stdout: " << app->out()
                                         << " stderr: " << app->err();
  return ::testing::AssertionSuccess();
}

// After a close: status 0, the start-up line alone, nothing on standard error.
void expect_closed_cleanly(xtest::child& app) {
  EXPECT_EQ(xtest::unclean_exit(app.finish(end_limit), ok_line), "");
}

struct picture_counts {
  std::size_t top = 0, bottom = 0;  // white pixels in the upper and lower half
  std::size_t other = 0;            // pixels neither black nor white
};

XTEST_PIXEL_LOOP picture_counts count(const std::vector<std::uint32_t>& px, int width) {
  picture_counts c;
  const std::size_t half = px.size() / 2 / static_cast<std::size_t>(width) * width;
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (px[i] == white) {
      (i < half ? c.top : c.bottom) += 1;
    } else if (px[i] != black) {
      ++c.other;
    }
  }
  return c;
}

// Captures until the window shows flakes; the first present can take a while in a sanitizer
// build on a busy machine. The last capture.
std::vector<std::uint32_t> await_flakes(xtest::xserver& x, xtest::window_id w) {
  const auto deadline = std::chrono::steady_clock::now() + start_limit;
  std::vector<std::uint32_t> px;
  do {
    px = x.capture(w);
    const auto c = count(px, 640);
    if (c.top + c.bottom > 0) break;
    std::this_thread::sleep_for(milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return px;
}

TEST(snowfall_x, opens_its_window_animates_and_closes_with_status_0) {
  for (const auto& c : xtest::wm_cases) {
    SCOPED_TRACE(c.name);
    xtest::xserver x(c.window_manager);
    std::unique_ptr<xtest::child> app;
    xtest::window_id w = 0;
    ASSERT_TRUE(start(x, app, w));

    EXPECT_EQ(x.wm_name(w), caption);
    const auto g = x.geometry(w);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.frame_x, 0);
    EXPECT_EQ(g.frame_y, 0);
    const auto h = x.normal_hints(w);
    EXPECT_TRUE(h.has_min && h.has_max && h.min_width == 640 && h.max_width == 640 &&
                h.min_height == 480 && h.max_height == 480);
    if (c.window_manager) {
      EXPECT_GT(g.y, g.frame_y) << "no frame around the window";
      const auto actions = x.allowed_actions(w);
      EXPECT_NE(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_CLOSE"), actions.end());
      EXPECT_EQ(std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_RESIZE"), actions.end());
    }

    // White flakes on black, moving.
    const auto first = await_flakes(x, w);
    std::this_thread::sleep_for(milliseconds(300));
    const auto second = x.capture(w);
    ASSERT_EQ(first.size(), 640u * 480u) << x.capture_error();
    const auto counts = count(first, 640);
    EXPECT_GT(counts.top + counts.bottom, 0u);
    EXPECT_EQ(counts.other, 0u);
    EXPECT_NE(first, second);

    // With a window manager, through its own close request: it sends WM_DELETE_WINDOW.
    if (c.window_manager) {
      x.request_close(w);
    } else {
      x.send_delete_window(w);
    }
    expect_closed_cleanly(*app);
  }
}

// A present shows one whole page, so no capture may catch a cleared or partly drawn page:
// every capture has flakes in both halves, close to what a whole page usually holds.
TEST(snowfall_x, rapid_captures_never_show_a_blank_or_half_drawn_page) {
  xtest::xserver x;
  std::unique_ptr<xtest::child> app;
  xtest::window_id w = 0;
  ASSERT_TRUE(start(x, app, w));
  // The first frame is drawn on the page on screen; flipping starts with the second.
  await_flakes(x, w);
  std::this_thread::sleep_for(milliseconds(100));

  std::vector<picture_counts> seen;
  for (int i = 0; i < 100; ++i) {
    const auto px = x.capture(w);
    ASSERT_EQ(px.size(), 640u * 480u) << x.capture_error();
    seen.push_back(count(px, 640));
  }
  double top = 0, bottom = 0;
  for (const auto& c : seen) {
    top += static_cast<double>(c.top) / seen.size();
    bottom += static_cast<double>(c.bottom) / seen.size();
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("capture " + std::to_string(i));
    EXPECT_EQ(seen[i].other, 0u);
    EXPECT_GT(static_cast<double>(seen[i].top), top / 2) << "mean " << top;
    EXPECT_GT(static_cast<double>(seen[i].bottom), bottom / 2) << "mean " << bottom;
  }
  x.send_delete_window(w);
  expect_closed_cleanly(*app);
}

// Close messages at random moments, from just after the window appears to a couple of seconds
// in: every run ends with status 0, the one start-up line and nothing on standard error.
TEST(snowfall_x, close_storm_always_ends_with_status_0) {
  xtest::xserver x;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Spread evenly over the orders of magnitude between 2 ms and 2 s.
  std::uniform_real_distribution<double> log_ms(std::log(2.0), std::log(2000.0));
  for (int run = 0; run < 30; ++run) {
    const auto wait = milliseconds(static_cast<int>(std::exp(log_ms(rng))));
    SCOPED_TRACE("run " + std::to_string(run) + ", close after " + std::to_string(wait.count()) + " ms");
    std::unique_ptr<xtest::child> app;
    xtest::window_id w = 0;
    ASSERT_TRUE(start(x, app, w));
    std::this_thread::sleep_for(wait);
    x.send_delete_window(w);
    expect_closed_cleanly(*app);
  }
}

TEST(snowfall_x, losing_the_x_server_ends_it_with_one_line_and_nonzero_status) {
  for (int wait_ms : {0, 500}) {
    SCOPED_TRACE("server killed after " + std::to_string(wait_ms) + " ms");
    xtest::xserver x;
    std::unique_ptr<xtest::child> app;
    xtest::window_id w = 0;
    ASSERT_TRUE(start(x, app, w));
    std::this_thread::sleep_for(milliseconds(wait_ms));
    x.kill();
    const auto res = app->finish(end_limit);
    ASSERT_TRUE(res.finished);
    EXPECT_TRUE(res.exited) << "signal " << res.signal;
    EXPECT_NE(res.status, 0);
    // The server may go before the program has printed its start-up line, never mid-line.
    EXPECT_TRUE(res.out == ok_line || res.out.empty()) << res.out;
    EXPECT_EQ(lines_in(res.err), 1) << res.err;
  }
}

TEST(snowfall_x, no_display_prints_the_error_line_and_exits_1) {
  xtest::child app({snowfall}, {"DISPLAY", "WAYLAND_DISPLAY"});
  const auto res = app.finish(end_limit);
  ASSERT_TRUE(res.finished);
  EXPECT_TRUE(res.exited);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "graph error, exit\n");
}

}  // namespace
