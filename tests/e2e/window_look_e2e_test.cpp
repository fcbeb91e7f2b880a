// How the program's windows meet the desktop, with the real program under Xvfb (one 1920 × 1080
// display, no window manager): the toast shows the desktop at its rounded corners and never
// black, without a compositing manager, with one (xcompmgr), and when the one there goes while
// the toast is up; and every window, the overlay, the settings and the toast, carries the
// program's icon (_NET_WM_ICON) at 16 to 128 pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"
#include <X11/Xatom.h>

namespace tr::test {
namespace {

using namespace std::chrono_literals;

const ScreenRect kDisplay{0, 0, 1920, 1080};
// 12 logical pixels in from the display's bottom-right corner, 414 × 132; the card lies 12 in
// from the window's edges with corners of 16.
const ScreenRect kToast{1920 - 426, 1080 - 144, 414, 132};
// What the desktop shows: a plain window of this colour beneath everything of the program's.
constexpr std::uint32_t kDesktop = 0x3366CC;

struct Spot {
  int x, y;  // in the toast window
};
// Outside the card's outline: the window's corners, the margin and beyond the rounded corners.
const std::vector<Spot> kBeyondTheCard = {{0, 0},  {413, 0},  {0, 131}, {413, 131}, {13, 13},
                                          {400, 13}, {13, 118}, {400, 118}, {5, 66},  {408, 66},
                                          {207, 5},  {207, 126}};
// Just inside the outline, where only a page that fills it with its card paints.
const std::vector<Spot> kWithinTheOutline = {{207, 14}, {14, 66}, {399, 66}, {207, 117}};

enum class Compositor { Absent, Running, LeavesWhileShown };

class WindowLookTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    m_screen.cover(kDisplay, [](int, int) { return kDesktop; });
    m_screen.warp_pointer(300, 300);
  }

  void TearDown() override {
    m_program.reset();
    stop_compositor();
    CaptureProgramFixture::TearDown();
  }

  bool compositing() {
    const Atom selection = XInternAtom(m_screen.display(), "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(m_screen.display(), selection) != 0;
  }

  void start_compositor() {
    m_compositor = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/xcompmgr"},
                                                  m_env, m_root);
    ASSERT_TRUE(m_compositor->started());
    ASSERT_TRUE(eventually([&] { return compositing(); }, 10s))
        << "xcompmgr never took the screen:\n" << m_compositor->err();
  }

  void stop_compositor() {
    if (!m_compositor) return;
    m_compositor->terminate();
    m_compositor->wait(5s);
    m_compositor.reset();
    EXPECT_TRUE(eventually([&] { return !compositing(); }, 10s));
  }

  // The toast on screen, as another client finds it.
  std::optional<XWindowFacts> toast() {
    for (::Window w : m_screen.find("Tessarune"))
      if (auto seen = m_screen.facts(w); seen && seen->viewable && seen->rect() == kToast) return seen;
    return std::nullopt;
  }

  // A full-screen capture copied with Enter; the pointer then rests on the card, which keeps the
  // toast up.
  void show_toast() {
    hand_over_capture("full");
    if (HasFatalFailure()) return;
    ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(eventually([&] { return toast().has_value(); }, 15s))
        << "no toast after Enter:\n" << m_program->err();
    ASSERT_EQ(run_tool({"xdotool", "mousemove", std::to_string(kToast.x + 250),
                        std::to_string(kToast.y + 70)}),
              0);
  }

  std::uint32_t pixel(const Spot& s) {
    std::uint32_t seen = 0xFFFFFFFF;
    m_screen.count_differing({kToast.x + s.x, kToast.y + s.y, 1, 1}, 1, 1,
                             [&](std::uint32_t rgb, int, int) {
                               seen = rgb;
                               return true;
                             });
    return seen;
  }

  // Whether the toast is up and meets the desktop as it should: the desktop beyond the card's
  // outline, something of the toast's own (not black) within it.
  bool blends_with_the_desktop() {
    if (!toast()) return false;
    for (const Spot& s : kBeyondTheCard)
      if (pixel(s) != kDesktop) return false;
    for (const Spot& s : kWithinTheOutline) {
      const std::uint32_t rgb = pixel(s);
      if (((rgb >> 16) & 0xFF) < 60 && ((rgb >> 8) & 0xFF) < 60 && (rgb & 0xFF) < 60) return false;
    }
    return true;
  }

  std::string describe() {
    std::string out;
    for (const auto* spots : {&kBeyondTheCard, &kWithinTheOutline})
      for (const Spot& s : *spots) {
        char text[64];
        std::snprintf(text, sizeof text, "(%d, %d) #%06X  ", s.x, s.y, pixel(s));
        out += text;
      }
    return out;
  }

  // The sizes in a window's _NET_WM_ICON, checking that each picture is the program's: clear in
  // its corner, opaque ink at its centre, opaque lime near its top middle.
  std::vector<std::pair<long, long>> icon_sizes(::Window window) {
    ::Display* dpy = m_screen.display();
    const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::pair<long, long>> sizes;
    if (XGetWindowProperty(dpy, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success || !data)
      return sizes;
    // Format 32 comes as longs, one per cardinal: width, height, then ARGB pixels, repeated.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
      const long w = static_cast<long>(values[at]), h = static_cast<long>(values[at + 1]);
      at += 2;
      if (w <= 0 || h <= 0 || at + static_cast<unsigned long>(w * h) > count) {
        ADD_FAILURE() << "a broken icon of " << w << " × " << h;
        break;
      }
      const auto argb = [&](long x, long y) { return values[at + y * w + x] & 0xFFFFFFFFul; };
      EXPECT_EQ(argb(0, 0) >> 24, 0u) << w;
      const unsigned long ink = argb(w / 2, h / 2), lime = argb(w / 2, h / 8);
      EXPECT_EQ(ink >> 24, 0xFFu) << w;
      EXPECT_LT((ink >> 8) & 0xFF, 60u) << w;
      EXPECT_EQ(lime >> 24, 0xFFu) << w;
      EXPECT_GT((lime >> 8) & 0xFF, 200u) << w;
      sizes.emplace_back(w, h);
      at += static_cast<unsigned long>(w * h);
    }
    XFree(data);
    return sizes;
  }

  void expect_program_icon(::Window window, const std::string& which) {
    SCOPED_TRACE(which);
    const std::vector<std::pair<long, long>> expected = {
        {16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    auto sizes = icon_sizes(window);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, expected);
  }

  std::unique_ptr<ChildProcess> m_compositor;
};

class ToastCorners : public WindowLookTest, public ::testing::WithParamInterface<Compositor> {};

TEST_P(ToastCorners, ShowTheDesktopAndNeverBlack) {
  if (GetParam() != Compositor::Absent) {
    start_compositor();
    if (HasFatalFailure()) return;
  }
  start_program();
  show_toast();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(eventually([&] { return blends_with_the_desktop(); }, 10s))
      << describe() << "\n" << m_program->err();
  if (GetParam() != Compositor::LeavesWhileShown) return;

  // Nothing blends the toast any more: the program must cut it to its card by itself. The
  // screen keeps the compositing manager's last picture until the toast is painted again, so
  // the toast must look right for a while on end.
  stop_compositor();
  const auto steadily_blends = [&] {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
      if (!blends_with_the_desktop()) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  };
  EXPECT_TRUE(eventually(steadily_blends, 15s))
      << "after the compositing manager went: " << describe() << "\n" << m_program->err();
}

INSTANTIATE_TEST_SUITE_P(Compositing, ToastCorners,
                         ::testing::Values(Compositor::Absent, Compositor::Running,
                                           Compositor::LeavesWhileShown),
                         [](const ::testing::TestParamInfo<Compositor>& info) {
                           switch (info.param) {
                             case Compositor::Absent: return std::string("WithoutACompositor");
                             case Compositor::Running: return std::string("WithXcompmgr");
                             case Compositor::LeavesWhileShown: return std::string("WhenXcompmgrLeaves");
                           }
                           return std::string("Unknown");
                         });

TEST_F(WindowLookTest, EveryWindowCarriesTheProgramIcon) {
  start_program();
  // The overlay is built hidden at start.
  const auto overlays = m_screen.find(kOverlayTitle);
  ASSERT_FALSE(overlays.empty());
  expect_program_icon(overlays.front(), "the overlay");

  hand_over({"--settings"});
  auto settings = wait_for_window("Tessarune Settings", 20s);
  ASSERT_TRUE(settings) << "no settings window:\n" << m_program->err();
  expect_program_icon(settings->id, "the settings window");

  show_toast();
  if (HasFatalFailure()) return;
  expect_program_icon(toast()->id, "the toast");
}

}  // namespace
}  // namespace tr::test
