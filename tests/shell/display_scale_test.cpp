/*
 * Checks how a desktop scale is worked out from a whole window scale and a text resolution, and
 * which published scales are kept. The text zoom is the resolution over 96, and the desktop scale
 * is that zoom times the window scale. Unusable inputs count as 1 instead of spreading into the
 * product.
 */
#include "shell/display_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tr::shell {
namespace {

struct ScaleRow {
  int window_scale;
  double resolution;
  double text_zoom;
  double scale;
};

TEST(DesktopScaleTest, IsTheWindowScaleTimesTheTextZoom) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Row three traced: 72 / 96 = 0.75, and 2 × 0.75 = 1.5. A resolution that is negative, zero, NaN
  // or infinite gives a zoom of 1, so {2, -1} still yields 2.
  const ScaleRow rows[] = {
      {1, 96, 1.0, 1.0},      // 100 %
      {1, 144, 1.5, 1.5},     // Xft/DPI 144 at window scale 1
      {2, 72, 0.75, 1.5},     // GDK_SCALE=2 with GDK_DPI_SCALE=0.75
      {2, 96, 1.0, 2.0},      // Gdk/WindowScalingFactor 2
      {2, 192, 2.0, 4.0},     // a window scale with an unscaled Xft/DPI: the toolkit zooms twice
      {1, 120, 1.25, 1.25},
      {2, -1, 1.0, 2.0},      // no resolution set
      {1, 0, 1.0, 1.0},
      {1, nan, 1.0, 1.0},
      {1, inf, 1.0, 1.0},
      {0, 144, 1.5, 1.5},     // no window scale counts as 1
      {-3, 96, 1.0, 1.0},
  };
  for (const ScaleRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.window_scale << " × " << row.resolution << " dpi");
    EXPECT_DOUBLE_EQ(text_zoom(row.resolution), row.text_zoom);
    EXPECT_DOUBLE_EQ(desktop_scale(row.window_scale, row.resolution), row.scale);
  }
}

TEST(DesktopScaleTest, KeepsTheLastUsablePublishedScale) {
  // Publishing a known value first keeps the test independent of whatever was published before it.
  publish_desktop_scale(1.5);
  EXPECT_EQ(published_desktop_scale(), 1.5);
  // NaN, zero and a negative scale are each ignored, so 1.5 stays until the next usable value.
  publish_desktop_scale(std::numeric_limits<double>::quiet_NaN());
  publish_desktop_scale(0);
  publish_desktop_scale(-2);
  EXPECT_EQ(published_desktop_scale(), 1.5);
  publish_desktop_scale(2);
  EXPECT_EQ(published_desktop_scale(), 2.0);
}

}  // namespace
}  // namespace tr::shell
