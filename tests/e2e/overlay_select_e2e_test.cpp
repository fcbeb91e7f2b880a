// Selecting on the overlay with the real program, as a person does it: `--capture region` or
// `--capture window` is handed to the running program, the pointer drags an area (or clicks a
// window) with xdotool, Ctrl+C copies, and the clipboard's PNG (read with xclip) must be exactly
// that area of the frozen picture. With a rectangle drawn inside the selection the copy carries
// it; after Ctrl+Z it is the plain picture again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/png_decode.h"
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;

// The screen shows screen_pattern; another picture for the window that window mode picks.
std::uint32_t window_pattern(int x, int y) { return screen_pattern(x + 101, y * 3 + 7) ^ 0x00FF00; }

std::uint32_t rgb_at(const DecodedPng& png, int x, int y) {
  const std::uint8_t* p = png.rgba.data() + (static_cast<std::size_t>(y) * png.width + x) * 4u;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// How many pixels of the copy differ from `expected(x, y)` (screen coordinates of the copy's
// pixel), counting only those `counted(x, y)` accepts (copy coordinates).
std::size_t differing(const DecodedPng& png, const ScreenRect& area,
                      const std::function<std::uint32_t(int, int)>& expected,
                      const std::function<bool(int, int)>& counted = [](int, int) { return true; }) {
  std::size_t n = 0;
  for (int y = 0; y < static_cast<int>(png.height); ++y)
    for (int x = 0; x < static_cast<int>(png.width); ++x)
      if (counted(x, y) && rgb_at(png, x, y) != expected(area.x + x, area.y + y)) ++n;
  return n;
}

class OverlaySelectTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    cover();
    m_screen.warp_pointer(1800, 1000);
    start_program();
  }

  void TearDown() override {
    for (::Window w : m_windows) XDestroyWindow(m_screen.display(), w);
    CaptureProgramFixture::TearDown();
  }

  void cover() {
    m_screen.cover({0, 0, 1920, 1080}, screen_pattern);
    m_covered = true;
  }

  // Shows the pattern again when needed, empties the clipboard, hands the capture over and
  // waits until the overlay page has its frame.
  void capture(const std::string& mode) {
    if (!m_covered) cover();
    const std::string text = m_root + "/clipboard.in";
    std::ofstream(text) << "before the capture";
    ASSERT_EQ(run_tool({"xclip", "-selection", "clipboard", "-i", text}), 0);
    hand_over_capture(mode);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kOverlayTitle).empty(); }, 10s));
    // Whatever is on screen from now on is no longer what was frozen.
    m_screen.uncover();
    m_covered = false;
  }

  // Whether the page answers the pointer yet: the pointer is moved to (x, y) again and again
  // until the screen is light at (px, py), where the page draws a light card or label for a
  // pointer there (the picture around is dimmed and darker).
  bool follows_pointer(int x, int y, int px, int py) {
    int step = 0;
    const bool ok = eventually([&] {
      run_tool({"xdotool", "mousemove", std::to_string(x + (step++ % 2)), std::to_string(y)});
      return m_screen.count_differing({px, py, 1, 1}, 1, 1, [](std::uint32_t rgb, int, int) {
        return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
      }) == 0;
    }, 20s);
    EXPECT_TRUE(ok) << "the overlay page never answered the pointer:\n" << m_program->err();
    return ok;
  }

  // In region mode: the loupe, a light card 24 px right of and below the pointer.
  bool loupe_follows_pointer() { return follows_pointer(60, 60, 60 + 24 + 70, 60 + 24 + 4); }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_tool(args), 0);
  }

  // Presses at `from`, moves in steps to `to` and releases.
  void drag(int x0, int y0, int x1, int y1) {
    std::vector<std::string> args = {"mousemove", std::to_string(x0), std::to_string(y0), "sleep", "0.1",
                                     "mousedown", "1"};
    for (int i = 1; i <= 8; ++i) {
      args.insert(args.end(), {"mousemove", std::to_string(x0 + (x1 - x0) * i / 8),
                               std::to_string(y0 + (y1 - y0) * i / 8), "sleep", "0.03"});
    }
    args.insert(args.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    xdotool(args);
  }

  // Ctrl+C, then the overlay closes and the clipboard holds the PNG.
  std::optional<DecodedPng> copy_and_read() {
    xdotool({"key", "ctrl+c"});
    EXPECT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
        << "the overlay stayed after Ctrl+C:\n" << m_program->err();
    std::optional<std::string> png;
    EXPECT_TRUE(eventually([&] { return (png = clipboard_png()) && !png->empty(); }, 10s))
        << m_program->err();
    if (!png) return std::nullopt;
    return decode_png(*png);
  }

  std::optional<std::string> clipboard_png() {
    const std::string out = m_root + "/clipboard.out";
    if (run_tool({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, out) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // An ordinary top-level window (not a pop-up) titled `title`, showing window_pattern.
  ::Window open_window(const ScreenRect& at, const std::string& title) {
    ::Display* dpy = m_screen.display();
    const auto w = static_cast<unsigned>(at.w), h = static_cast<unsigned>(at.h);
    const Pixmap pixmap = m_screen.painted(at, window_pattern);
    XSetWindowAttributes attrs{};
    attrs.background_pixmap = pixmap;
    const ::Window window = XCreateWindow(dpy, m_screen.root(), at.x, at.y, w, h, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWBackPixmap, &attrs);
    XFreePixmap(dpy, pixmap);
    XStoreName(dpy, window, title.c_str());
    XMapRaised(dpy, window);
    XSync(dpy, False);
    m_windows.push_back(window);
    return window;
  }

  std::vector<::Window> m_windows;
  bool m_covered = false;
};

TEST_F(OverlaySelectTest, ADraggedRegionIsCopiedExactlyFromTheFrozenPicture) {
  capture("region");
  ASSERT_TRUE(loupe_follows_pointer());
  const ScreenRect area{300, 200, 400, 250};
  drag(area.x, area.y, area.x + area.w, area.y + area.h);
  auto png = copy_and_read();
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, static_cast<std::uint32_t>(area.w));
  ASSERT_EQ(png->height, static_cast<std::uint32_t>(area.h));
  EXPECT_EQ(differing(*png, area, screen_pattern), 0u) << "the copy is not the frozen picture of the area";
}

// How many copies timings.json has recorded (selection to clipboard), or none while it is missing.
std::optional<std::size_t> copy_timings(const std::string& root) {
  std::ifstream in(root + "/home/.local/share/com.dravel.tessarune/timings.json");
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto key = text.find("\"selectionToClipboard\":[");
  if (key == std::string::npos) return std::nullopt;
  const auto from = text.find('[', key) + 1;
  const auto to = text.find(']', from);
  if (to == std::string::npos) return std::nullopt;
  if (to == from) return 0;
  return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                             text.begin() + static_cast<std::ptrdiff_t>(to), ',')) + 1;
}

TEST_F(OverlaySelectTest, CtrlCAfterTheAutoCopyClosesWithoutCopyingAgain) {
  capture("region");
  ASSERT_TRUE(loupe_follows_pointer());
  const ScreenRect area{300, 200, 400, 250};
  drag(area.x, area.y, area.x + area.w, area.y + area.h);
  // The auto-copy has put the selection on the clipboard.
  ASSERT_TRUE(eventually([&] { return copy_timings(m_root) == std::optional<std::size_t>(1); }, 10s))
      << m_program->err();
  auto png = copy_and_read();
  ASSERT_TRUE(png);
  EXPECT_EQ(differing(*png, area, screen_pattern), 0u) << "the copy is not the frozen picture of the area";
  // The overlay closed after Ctrl+C had its answer: a second copy would be recorded by now.
  EXPECT_EQ(copy_timings(m_root), std::optional<std::size_t>(1)) << m_program->err();
  const std::string log = m_program->err();
  std::size_t copies = 0;
  for (auto at = log.find("copied 400x250"); at != std::string::npos; at = log.find("copied 400x250", at + 1))
    ++copies;
  EXPECT_EQ(copies, 1u) << log;
}

TEST_F(OverlaySelectTest, WindowModeCopiesTheClickedWindow) {
  const ScreenRect window{640, 360, 500, 300}, other{100, 700, 300, 200};
  open_window(window, "Selection target");
  open_window(other, "Another window");
  m_screen.warp_pointer(window.x + 100, window.y + 100);
  capture("window");
  ASSERT_TRUE(m_program->wait_for_err("listed ", 10s)) << m_program->err();
  // The window under the pointer is selected; hovering the other one labels it above its top.
  ASSERT_TRUE(follows_pointer(other.x + 150, other.y + 100, other.x + 6, other.y - 26));
  xdotool({"click", "1", "sleep", "0.3", "mousemove", "900", "500", "sleep", "0.2", "click", "1", "sleep", "0.3"});
  auto png = copy_and_read();
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, static_cast<std::uint32_t>(window.w));
  ASSERT_EQ(png->height, static_cast<std::uint32_t>(window.h));
  EXPECT_EQ(differing(*png, window, window_pattern), 0u) << "the copy is not the window's picture";
}

// A rectangle drawn from (400, 260) to (600, 400) inside the selection of the first test.
class DrawnRectangle {
 public:
  // Whether the copy's pixel (x, y) lies within `margin` of the rectangle's outline.
  bool near_outline(int x, int y, int margin) const {
    const int sx = x + 300, sy = y + 200;
    const bool in_outer = sx >= 400 - margin && sx <= 600 + margin && sy >= 260 - margin && sy <= 400 + margin;
    const bool in_inner = sx > 400 + margin && sx < 600 - margin && sy > 260 + margin && sy < 400 - margin;
    return in_outer && !in_inner;
  }
};

TEST_F(OverlaySelectTest, ARectangleDrawnInTheSelectionIsInTheCopyAndUndoTakesItOut) {
  const ScreenRect area{300, 200, 400, 250};
  const DrawnRectangle drawn;
  capture("region");
  ASSERT_TRUE(loupe_follows_pointer());
  drag(area.x, area.y, area.x + area.w, area.y + area.h);
  xdotool({"key", "r", "sleep", "0.2"});
  drag(400, 260, 600, 400);
  auto png = copy_and_read();
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, static_cast<std::uint32_t>(area.w));
  ASSERT_EQ(png->height, static_cast<std::uint32_t>(area.h));
  // Along the outline (midpoints of the four sides) the picture is covered by the stroke.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{400, 330}, {600, 330}, {500, 260}, {500, 400}})
    EXPECT_NE(rgb_at(*png, x - area.x, y - area.y), screen_pattern(x, y)) << "no stroke at " << x << "," << y;
  // Away from the outline (and its shadow) the picture is untouched.
  EXPECT_EQ(differing(*png, area, screen_pattern, [&](int x, int y) { return !drawn.near_outline(x, y, 12); }), 0u);
  EXPECT_GT(differing(*png, area, screen_pattern, [&](int x, int y) { return drawn.near_outline(x, y, 3); }), 0u);

  // Again, but Ctrl+Z takes the rectangle out before the copy.
  capture("region");
  ASSERT_TRUE(loupe_follows_pointer());
  drag(area.x, area.y, area.x + area.w, area.y + area.h);
  xdotool({"key", "r", "sleep", "0.2"});
  drag(400, 260, 600, 400);
  xdotool({"key", "ctrl+z", "sleep", "0.3"});
  png = copy_and_read();
  ASSERT_TRUE(png);
  ASSERT_EQ(png->width, static_cast<std::uint32_t>(area.w));
  ASSERT_EQ(png->height, static_cast<std::uint32_t>(area.h));
  EXPECT_EQ(differing(*png, area, screen_pattern), 0u) << "after Ctrl+Z the copy is not the plain picture";
}

}  // namespace
}  // namespace tr::test
