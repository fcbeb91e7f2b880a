// A capture as a person makes one, with the real program on two displays (Xorg with the dummy
// driver: scripts/with-xorg-dummy, DUMMY0 1920x1080 primary, DUMMY1 1280x1024 to its right).
// Each display shows a known picture; `tessarune --capture full` is handed to the running
// program; each display gets an overlay whose picture is the frozen one even after the screen
// beneath has changed; Enter puts that display on the clipboard as PNG and closes the overlays;
// Escape leaves the clipboard alone; a display switched off during a capture ends it. With no
// window manager, a region selected on the second display is what Ctrl+C copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: they bring in Xlib, whose macros clash with names in the headers above.
#include "support/overlay_dimming.h"
#include "support/png_decode.h"
#include "support/program_fixture.h"
#include <X11/extensions/Xrandr.h>

namespace tr::test {
namespace {

using namespace std::chrono_literals;

// Every display shows screen_pattern. The frozen picture, as it is or dimmed: the overlay page
// of a display without a selection dims it with rgba(8, 9, 12, 0.58).
bool frozen_at(std::uint32_t actual, int x, int y, bool may_be_dimmed) {
  const std::uint32_t shown = screen_pattern(x, y);
  return actual == shown || (may_be_dimmed && dimmed_from(actual, shown));
}

class CaptureTest : public CaptureProgramFixture {
 protected:
  static void SetUpTestSuite() {
    // A full query makes the server look at its outputs again, so every client (the toolkit
    // included) starts from the same arrangement.
    run_tool({"xrandr"});
  }

  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xorg-dummy)";
    ProgramFixture::SetUp();
    m_monitors = monitors();
    ASSERT_EQ(m_monitors.size(), 2u) << "expected two displays";
    for (const auto& m : m_monitors) m_screen.cover(m, screen_pattern);
    m_screen.warp_pointer(100, 100);

    start_program();
  }

  void capture_full() { hand_over_capture("full"); }

  std::vector<ScreenRect> monitors() {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(m_screen.display(), m_screen.root(), True, &count);
    std::vector<ScreenRect> out;
    for (int i = 0; i < count; ++i) out.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info) XRRFreeMonitors(info);
    std::sort(out.begin(), out.end(), [](const ScreenRect& a, const ScreenRect& b) { return a.x < b.x; });
    return out;
  }

  bool overlay_covers(const ScreenRect& m) {
    const auto shown = m_screen.viewable(kOverlayTitle);
    return std::find(shown.begin(), shown.end(), m) != shown.end();
  }

  // How many points of a grid over the display's left middle (where the overlay page draws
  // nothing of its own but its dimming) differ from the frozen picture.
  int differing_points(const ScreenRect& m, bool may_be_dimmed = false) {
    const int x0 = m.x + 40, x1 = m.x + m.w / 3, y0 = m.y + m.h / 4, y1 = m.y + 3 * m.h / 4;
    return m_screen.count_differing({x0, y0, x1 - x0, y1 - y0}, 5, 7,
                                    [may_be_dimmed](std::uint32_t rgb, int x, int y) {
                                      return frozen_at(rgb, x, y, may_be_dimmed);
                                    });
  }

  std::optional<std::string> clipboard(const std::string& target) {
    const std::string out = m_root + "/clipboard.out";
    if (run_tool({"xclip", "-selection", "clipboard", "-t", target, "-o"}, out) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void set_clipboard_text(const std::string& text) {
    const std::string file = m_root + "/clipboard.in";
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(run_tool({"xclip", "-selection", "clipboard", "-i", file}), 0);
    ASSERT_TRUE(eventually([&] { return clipboard("UTF8_STRING") == text; }, 5s));
  }

  std::vector<ScreenRect> m_monitors;
};

TEST_F(CaptureTest, EachDisplayShowsItsFrozenPictureAndEnterCopiesTheDisplay) {
  capture_full();
  m_screen.uncover();  // what is on screen from now on is no longer what was frozen

  const ScreenRect first = m_monitors[0], second = m_monitors[1];
  ASSERT_TRUE(eventually([&] { return overlay_covers(first); }, 10s)) << m_program->err();
  EXPECT_TRUE(eventually([&] { return differing_points(first) == 0; }, 5s))
      << differing_points(first) << " points differ on the display of the press";
  EXPECT_TRUE(eventually([&] { return overlay_covers(second); }, 15s))
      << "no overlay shown on the other display:\n" << m_program->err();
  // The other display starts without a selection, so its page dims it.
  if (overlay_covers(second)) {
    EXPECT_TRUE(eventually([&] { return differing_points(second, true) == 0; }, 5s))
        << differing_points(second, true) << " points differ on the other display";
  }

  ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
      << "the overlays stayed after Enter:\n" << m_program->err();
  std::optional<std::string> png;
  ASSERT_TRUE(eventually([&] { return (png = clipboard("image/png")) && !png->empty(); }, 10s))
      << m_program->err();
  auto copied = decode_png(png->data(), png->size());
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->width, static_cast<std::uint32_t>(first.w));
  ASSERT_EQ(copied->height, static_cast<std::uint32_t>(first.h));
  std::size_t differing = 0;
  for (int y = 0; y < first.h; ++y)
    for (int x = 0; x < first.w; ++x) {
      const std::uint8_t* p = copied->rgba.data() + (static_cast<std::size_t>(y) * first.w + x) * 4u;
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      if (rgb != screen_pattern(first.x + x, first.y + y) || p[3] != 255) ++differing;
    }
  EXPECT_EQ(differing, 0u) << "pixels of the copied display differ from what was on screen";
}

TEST_F(CaptureTest, ARegionSelectedOnTheOtherDisplayIsWhatCtrlCCopies) {
  // No window manager runs here: only the program moves the keyboard to the overlay pressed on.
  // The capture starts on the first display (the pointer's), whose overlay has the keys. The
  // second shows a smooth picture: no edges there for the page to snap to, so its loupe shows.
  const ScreenRect second = m_monitors[1];
  const auto smooth = [second](int x, int y) {
    return (static_cast<std::uint32_t>((x - second.x) * 255 / second.w) << 16) |
           (static_cast<std::uint32_t>((y - second.y) * 255 / second.h) << 8) | 0x80u;
  };
  m_screen.cover(second, smooth);
  set_clipboard_text("on the clipboard before the capture");
  hand_over_capture("region");
  m_screen.uncover();
  ASSERT_TRUE(eventually([&] { return overlay_covers(second); }, 15s))
      << "no overlay shown on the other display:\n" << m_program->err();

  // The page there answers the pointer once its loupe, a light card 24 px right of and below
  // the pointer, shows (the dimmed picture around is dark).
  const int px = second.x + 200, py = second.y + 150;
  int step = 0;
  ASSERT_TRUE(eventually([&] {
    run_tool({"xdotool", "mousemove", std::to_string(px + (step++ % 2)), std::to_string(py)});
    return m_screen.count_differing({px + 24 + 70, py + 24 + 4, 1, 1}, 1, 1, [](std::uint32_t rgb, int, int) {
      return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
    }) == 0;
  }, 20s)) << "the other display's overlay never answered the pointer:\n" << m_program->err();

  const ScreenRect area{second.x + 300, second.y + 200, 360, 240};
  std::vector<std::string> drag = {"xdotool", "mousemove", std::to_string(area.x), std::to_string(area.y),
                                   "sleep", "0.1", "mousedown", "1"};
  for (int i = 1; i <= 8; ++i)
    drag.insert(drag.end(), {"mousemove", std::to_string(area.x + area.w * i / 8),
                             std::to_string(area.y + area.h * i / 8), "sleep", "0.03"});
  drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.3", "key", "ctrl+c"});
  ASSERT_EQ(run_tool(drag), 0);

  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
      << "the overlays stayed after Ctrl+C:\n" << m_program->err();
  std::optional<std::string> png;
  ASSERT_TRUE(eventually([&] { return (png = clipboard("image/png")) && !png->empty(); }, 10s))
      << "nothing copied:\n" << m_program->err();
  auto copied = decode_png(png->data(), png->size());
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->width, static_cast<std::uint32_t>(area.w));
  ASSERT_EQ(copied->height, static_cast<std::uint32_t>(area.h));
  std::size_t differing = 0;
  for (int y = 0; y < area.h; ++y)
    for (int x = 0; x < area.w; ++x) {
      const std::uint8_t* p = copied->rgba.data() + (static_cast<std::size_t>(y) * area.w + x) * 4u;
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      if (rgb != smooth(area.x + x, area.y + y)) ++differing;
    }
  EXPECT_EQ(differing, 0u) << "the copy is not the other display's frozen picture of the area";
}

TEST_F(CaptureTest, EscapeClosesTheOverlaysAndLeavesTheClipboardAsItWas) {
  set_clipboard_text("on the clipboard before the capture");
  capture_full();
  ASSERT_TRUE(eventually([&] { return overlay_covers(m_monitors[0]); }, 10s));

  ASSERT_EQ(run_tool({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
      << "the overlays stayed after Escape:\n" << m_program->err();
  EXPECT_EQ(clipboard("UTF8_STRING"), "on the clipboard before the capture");
  EXPECT_EQ(m_program->err().find("copied "), std::string::npos) << m_program->err();
}

TEST_F(CaptureTest, SwitchingADisplayOffDuringACaptureEndsIt) {
  capture_full();
  ASSERT_TRUE(eventually([&] { return overlay_covers(m_monitors[0]); }, 10s));

  ASSERT_EQ(run_tool({"xrandr", "--output", "DUMMY1", "--off"}), 0);
  EXPECT_TRUE(m_program->wait_for_err("the displays changed during a capture; ending it", 10s))
      << m_program->err();
  EXPECT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
      << "the overlays stayed after the display went:\n" << m_program->err();

  // The display comes back for whatever runs next.
  run_tool({"xrandr", "--output", "DUMMY1", "--mode", "tr_1280x1024", "--right-of", "DUMMY0"});
  run_tool({"xrandr"});
  EXPECT_TRUE(eventually([&] { return monitors().size() == 2; }, 5s));
}

}  // namespace
}  // namespace tr::test
