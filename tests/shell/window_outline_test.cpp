/*
 * Checks outline_bands by painting its bands into a grid of pixels and comparing that picture with
 * geometry worked out by hand. The helper that paints also checks that each band is non-empty,
 * lies in the window and overlaps no other. A table of cases then tests chosen pixels, mirror
 * symmetry and the total area, while separate tests cover how rows merge into bands and windows
 * without a size.
 */
#include "shell/window_outline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tr::shell {
namespace {

// The bands as a picture: one flag per pixel, rows top to bottom.
std::vector<std::vector<bool>> inside(int width, int height, const WindowOutline& outline) {
  // Width and height must not be negative here: the casts would turn them into huge sizes.
  std::vector<std::vector<bool>> in(static_cast<std::size_t>(height),
                                    std::vector<bool>(static_cast<std::size_t>(width), false));
  for (const OutlineBand& b : outline_bands(width, height, outline)) {
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_GT(b.width, 0);
    EXPECT_GT(b.height, 0);
    EXPECT_LE(b.x + b.width, width);
    EXPECT_LE(b.y + b.height, height);
    // A failed EXPECT does not end the function, so the loops also stop at the window's right and
    // bottom edges.
    for (int y = b.y; y < b.y + b.height && y < height; ++y)
      for (int x = b.x; x < b.x + b.width && x < width; ++x) {
        EXPECT_FALSE(in[y][x]) << "bands overlap at " << x << "," << y;
        in[y][x] = true;
      }
  }
  return in;
}

struct Point {
  int x, y;
  bool in;
};

struct Case {
  const char* what;
  int width, height;
  WindowOutline outline;
  // The test indexes the picture with these, so each must lie inside the window.
  std::vector<Point> points;
  double area;  // pixels the rounded rectangle covers, give or take a tenth of its arcs' length
  // The radius after clamping, used only for the tolerance: the pill asks for 999 but gets 56 / 2
  // = 28.
  double radius = 0;
};

constexpr double kCornerLoss = 4 - M_PI;  // of r²: what four rounded corners take off a rectangle

TEST(OutlineBands, HoldThePixelsWhoseCentresLieInTheRoundedRectangle) {
  // In the first case the corner's arc is centred on (28, 28). Pixel (17, 17) has its centre 10.5
  // away on both axes, about 14.8 in all, so it is in; (13, 13) is about 20.5 away, beyond 16, so
  // it is out.
  const std::vector<Case> cases = {
      {"the toast's card, 12 in, corners of 16", 414, 132, {12, 16},
       {{0, 0, false}, {11, 60, false}, {12, 60, true}, {401, 60, true}, {402, 60, false},
        {12, 12, false}, {13, 13, false}, {17, 17, true}, {28, 12, true}, {200, 11, false},
        {200, 12, true}, {200, 119, true}, {200, 120, false}, {401, 119, false}, {413, 131, false}},
       390.0 * 108.0 - kCornerLoss * 16 * 16, 16},
      {"a pill: the radius is at most half the height", 300, 56, {0, 999},
       {{0, 0, false}, {0, 28, true}, {0, 10, false}, {150, 0, true}, {150, 55, true},
        {299, 28, true}, {299, 0, false}, {27, 0, true}, {8, 8, true}, {6, 6, false}},
       300.0 * 56.0 - kCornerLoss * 28 * 28, 28},
      {"square corners", 40, 30, {5, 0},
       {{4, 4, false}, {5, 5, true}, {34, 24, true}, {35, 24, false}, {34, 25, false}},
       30.0 * 20.0},
      {"an inset that leaves nothing", 20, 50, {10, 4}, {{10, 25, false}, {9, 25, false}}, 0},
      {"a negative inset counts as none", 20, 20, {-5, 0}, {{0, 0, true}, {19, 19, true}}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto in = inside(c.width, c.height, c.outline);
    for (const Point& p : c.points) EXPECT_EQ(in[p.y][p.x], p.in) << p.x << "," << p.y;
    double count = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        count += in[y][x];
        // The outline is the same seen from every side.
        EXPECT_EQ(in[y][x], in[y][c.width - 1 - x]) << x << "," << y;
        EXPECT_EQ(in[y][x], in[c.height - 1 - y][x]) << x << "," << y;
      }
    // Radius 16 allows about 10.6 pixels either way; radius 0 allows 0.5, so the count must be
    // exact.
    EXPECT_NEAR(count, c.area, 0.5 + 0.1 * 2 * M_PI * c.radius);
  }
}

TEST(OutlineBands, RowsOfOneExtentShareABand) {
  // The straight sides between the corners make a single band.
  const auto bands = outline_bands(414, 132, {12, 16});
  int tallest = 0;
  for (const auto& b : bands) tallest = std::max(tallest, b.height);
  // The inset leaves 132 - 2 * 12 = 108 rows, and the corners take 16 at each end.
  EXPECT_GE(tallest, 108 - 2 * 16);
  EXPECT_EQ(bands.front().y, 12);
  EXPECT_EQ(bands.back().y + bands.back().height, 120);
  // At worst each corner row has its own band, 16 above and 16 below, plus the middle one: 33.
  EXPECT_LE(bands.size(), 2u * 16 + 1);
}

TEST(OutlineBands, NoWindowNoBands) {
  EXPECT_TRUE(outline_bands(0, 0, {0, 0}).empty());
  // One side without a size is enough to give no bands.
  EXPECT_TRUE(outline_bands(10, -3, {0, 2}).empty());
}

}  // namespace
}  // namespace tr::shell
