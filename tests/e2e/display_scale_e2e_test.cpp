// The real program at the desktop's scale as GTK takes it (the XSettings of a settings daemon on
// the test's Xvfb, or GDK_SCALE and GDK_DPI_SCALE), at 100 %, 150 % and 200 %: the overlay covers
// exactly the display, the frozen picture shows one screen pixel per frame pixel (inside a
// selection as it was, around it dimmed), the copy holds the selected device pixels, and the mode
// bar and the toast are their page sizes times the scale, not scaled twice.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Last: they bring in Xlib, whose macros clash with names in the headers above.
#include "support/overlay_dimming.h"
#include "support/png_decode.h"
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToastTitle = "Tessarune";
const ScreenRect kDisplay{0, 0, 1920, 1080};

struct ScaleCase {
  const char* name;
  const char* xsettings;  // the settings daemon's configuration; none when empty
  std::map<std::string, std::string> env;
  double scale;  // device pixels per page pixel
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

const ScaleCase kCases[] = {
    {"Plain", "", {}, 1.0},
    {"XftDpi144", "Xft/DPI 147456\n", {}, 1.5},
    {"GdkScale2WithDpiScale", "", {{"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "0.75"}}, 1.5},
    {"WindowScalingFactor2", "Gdk/WindowScalingFactor 2\n", {}, 2.0},
};

// A dark picture in which every pixel differs from its neighbours by much more than the dimming's
// rounding, so that a frame shown enlarged or shifted by one pixel does not match; the page's
// light bars stand out against it.
std::uint32_t dark_pattern(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h & 0x6F6F6F;  // each channel at most 111
}

bool light(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) > 150 && ((rgb >> 8) & 0xFF) > 150 && (rgb & 0xFF) > 150;
}

std::uint32_t rgb_at(const DecodedPng& png, int x, int y) {
  const std::uint8_t* p = png.rgba.data() + (static_cast<std::size_t>(y) * png.width + x) * 4u;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

int near(double v) { return static_cast<int>(std::lround(v)); }

class DisplayScaleTest : public ProgramFixture, public ::testing::WithParamInterface<ScaleCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    ASSERT_FALSE(settings_owner()) << "another settings daemon runs on the display";
    const ScaleCase& c = GetParam();
    if (*c.xsettings) {
      const std::string conf = m_root + "/xsettingsd.conf";
      std::ofstream(conf) << c.xsettings;
      m_settings = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/bin/xsettingsd", "-c", conf}, std::map<std::string, std::string>{},
          m_root);
      ASSERT_TRUE(eventually([&] { return settings_owner(); }, 10s))
          << "xsettingsd did not take the settings:\n" << m_settings->err();
    }
    m_screen.cover(kDisplay, dark_pattern);
    m_screen.warp_pointer(1800, 1000);
    std::map<std::string, std::string> extra = {{"GDK_SCALE", ""}, {"GDK_DPI_SCALE", ""}};
    for (const auto& [name, value] : c.env) extra[name] = value;
    m_program = start({}, "", extra);
    ASSERT_TRUE(m_program->started());
    ASSERT_TRUE(eventually([&] { return !m_screen.find(kOverlayTitle).empty(); }, 30s))
        << "the program never made its overlay window:\n" << m_program->err();
  }

  void TearDown() override {
    m_screen.uncover();
    m_program.reset();
    if (m_settings) {
      m_settings->terminate();
      m_settings->wait(5s);
      m_settings.reset();
      // The next case starts from a display without settings.
      eventually([&] { return !settings_owner(); }, 5s);
    }
    ProgramFixture::TearDown();
  }

  bool settings_owner() {
    const Atom selection = XInternAtom(m_screen.display(), "_XSETTINGS_S0", False);
    return XGetSelectionOwner(m_screen.display(), selection) != 0;
  }

  // The tallest run of light pixels in a column of the top 200 rows, over the columns where the
  // mode bar lies at every scale (the pointer's cross hair is further right): its first row and
  // its length.
  std::pair<int, int> mode_bar_rows() {
    std::pair<int, int> best{0, 0};
    for (int x = 420; x < 1500; x += 3) {
      int start = -1;
      std::vector<bool> column(200);
      m_screen.count_differing({x, 0, 1, 200}, 1, 1, [&](std::uint32_t rgb, int, int y) {
        column[static_cast<std::size_t>(y)] = light(rgb);
        return true;
      });
      for (int y = 0; y <= 200; ++y) {
        const bool on = y < 200 && column[static_cast<std::size_t>(y)];
        if (on && start < 0) start = y;
        if (!on && start >= 0) {
          if (y - start > best.second) best = {start, y - start};
          start = -1;
        }
      }
    }
    return best;
  }

  std::optional<std::string> clipboard_png() {
    const std::string out = m_root + "/clipboard.out";
    if (run_tool({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, out) != 0)
      return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  X11Windows m_screen;
  std::unique_ptr<ChildProcess> m_settings;
  std::unique_ptr<ChildProcess> m_program;
};

TEST_P(DisplayScaleTest, OverlayFrameModeBarAndToastFollowTheDesktopScale) {
  const double s = GetParam().scale;
  hand_over({"--capture", "region"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(m_program->wait_for_err("frame on screen after overlay shown", 20s))
      << "the overlay page never showed its frame:\n" << m_program->err();
  ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kOverlayTitle).empty(); }, 10s));
  m_screen.uncover();  // what shows the pattern from now on is the frozen frame

  // The overlay's X window is the display, in device pixels, at every scale.
  const auto overlays = m_screen.viewable(kOverlayTitle);
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0], kDisplay);

  // The mode bar: 16 page pixels from the top, 40 tall (30 for its buttons, 4 padding and 1 of
  // border on each side).
  std::pair<int, int> bar;
  EXPECT_TRUE(eventually([&] {
    bar = mode_bar_rows();
    return std::abs(bar.second - 40 * s) <= 3;
  }, 15s)) << "the mode bar is " << bar.second << " pixels tall, not 40 × " << s;
  EXPECT_LE(std::abs(bar.first - 16 * s), 2) << "the mode bar starts at row " << bar.first;

  // A selection (device pixels): inside it the frame is shown as it was, pixel for pixel;
  // around it, dimmed, still one screen pixel per frame pixel.
  const std::vector<std::string> drag = {
      "xdotool", "mousemove", "200", "300", "sleep", "0.1", "mousedown", "1",
      "mousemove", "400", "450", "sleep", "0.05", "mousemove", "700", "650", "sleep", "0.05",
      "mousemove", "900", "800", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"};
  ASSERT_EQ(run_tool(drag), 0);
  const ScreenRect inside{240, 340, 620, 420};
  int differing = -1;
  EXPECT_TRUE(eventually([&] {
    differing = m_screen.count_differing(inside, 1, 1, [](std::uint32_t rgb, int x, int y) {
      return rgb == dark_pattern(x, y);
    });
    return differing == 0;
  }, 10s)) << differing << " pixels inside the selection differ from the frozen picture";
  const ScreenRect around{1300, 250, 400, 300};
  differing = m_screen.count_differing(around, 1, 1, [](std::uint32_t rgb, int x, int y) {
    return dimmed_from(rgb, dark_pattern(x, y));
  });
  EXPECT_EQ(differing, 0) << "pixels outside the selection differ from the dimmed frozen picture";

  // Enter copies the selection's device pixels and shows the toast: 414 × 132 page pixels,
  // 12 in from the display's bottom-right corner. A window scale of 2 rounds to even pixels.
  ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
      << "the overlay stayed after Enter:\n" << m_program->err();
  std::vector<ScreenRect> toasts;
  ASSERT_TRUE(eventually([&] { return (toasts = m_screen.viewable(kToastTitle)).size() == 1; }, 15s))
      << "no toast after Enter:\n" << m_program->err();
  const ScreenRect toast = toasts[0];
  EXPECT_LE(std::abs(toast.w - near(414 * s)), 1) << "toast width " << toast.w;
  EXPECT_LE(std::abs(toast.h - near(132 * s)), 1) << "toast height " << toast.h;
  EXPECT_LE(std::abs(toast.x - near(1920 - 426 * s)), 1) << "toast x " << toast.x;
  EXPECT_LE(std::abs(toast.y - near(1080 - 144 * s)), 1) << "toast y " << toast.y;

  std::optional<std::string> png;
  ASSERT_TRUE(eventually([&] { return (png = clipboard_png()) && !png->empty(); }, 10s))
      << m_program->err();
  auto copy = decode_png(*png);
  ASSERT_TRUE(copy) << "the clipboard holds no PNG";
  // The page rounds the pointer to its own pixels: the copy's corner may be off by one.
  EXPECT_LE(std::abs(static_cast<int>(copy->width) - 700), 2) << copy->width;
  EXPECT_LE(std::abs(static_cast<int>(copy->height) - 500), 2) << copy->height;
  std::optional<std::pair<int, int>> origin;
  for (int oy = 298; oy <= 302 && !origin; ++oy)
    for (int ox = 198; ox <= 202 && !origin; ++ox)
      if (rgb_at(*copy, 0, 0) == dark_pattern(ox, oy) && rgb_at(*copy, 1, 1) == dark_pattern(ox + 1, oy + 1))
        origin = std::make_pair(ox, oy);
  ASSERT_TRUE(origin) << "the copy does not start at the selection's corner";
  std::size_t wrong = 0;
  for (int y = 0; y < static_cast<int>(copy->height); ++y)
    for (int x = 0; x < static_cast<int>(copy->width); ++x)
      if (rgb_at(*copy, x, y) != dark_pattern(origin->first + x, origin->second + y)) ++wrong;
  EXPECT_EQ(wrong, 0u) << "the copy is not the frozen picture's device pixels";
}

INSTANTIATE_TEST_SUITE_P(Scales, DisplayScaleTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tr::test
