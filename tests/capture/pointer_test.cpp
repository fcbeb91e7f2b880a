// The arrow pointer drawn into frames: coverage blending in sixteenths, the white rim around the
// black body, its size at a scale, and the frame's edges.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "capture/pointer.h"

namespace tr::capture {
namespace {

RgbaImage filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), px.begin(), px.end());
  return image;
}

std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4u;
  return {p[0], p[1], p[2], p[3]};
}

using Px = std::array<std::uint8_t, 4>;

TEST(FillPolygon, CoveredPixelsTakeTheColourAndPartlyCoveredOnesBlendInSixteenths) {
  struct Case {
    std::vector<PointF> polygon;
    std::uint32_t colour;
    Px background;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Px>> expect;
  };
  const std::vector<Case> cases = {
      // A square on pixel corners fills whole pixels and leaves the rest alone.
      {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 0x000000, {255, 255, 255, 255},
       {{{1, 1}, {0, 0, 0, 255}}, {{2, 2}, {0, 0, 0, 255}}, {{0, 0}, {255, 255, 255, 255}}, {{3, 3}, {255, 255, 255, 255}}}},
      // A quarter of pixel (0, 0): 4 of 16 samples; 0.25 × 0 + 0.75 × 255 = 191.25.
      {{{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}, 0x000000, {255, 255, 255, 255},
       {{{0, 0}, {191, 191, 191, 255}}, {{1, 1}, {191, 191, 191, 255}}}},
      // On transparent pixels alpha becomes the coverage, truncated: 0.25 × 255 = 63.75.
      {{{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}, 0xFFFFFF, {0, 0, 0, 0},
       {{{0, 0}, {64, 64, 64, 63}}}},
      // Red sits in the low byte of the colour; half a pixel: 0.5 × 255 + 0.5 × 10 = 132.5 → 133.
      {{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}, 0x0000FF, {10, 10, 10, 255}, {{{0, 0}, {133, 5, 5, 255}}}},
      // Even-odd: the inner square of two nested ones stays a hole.
      {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}}, 0x000000,
       {255, 255, 255, 255},
       {{{0, 0}, {0, 0, 0, 255}}, {{1, 1}, {255, 255, 255, 255}}, {{2, 2}, {255, 255, 255, 255}}, {{3, 3}, {0, 0, 0, 255}}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto image = filled(4, 4, cases[i].background);
    fill_polygon(image, cases[i].polygon, cases[i].colour);
    for (const auto& [xy, px] : cases[i].expect)
      EXPECT_EQ(at(image, xy.first, xy.second), px) << "case " << i << " pixel " << xy.first << "," << xy.second;
  }
}

TEST(FillPolygon, NothingIsDrawnForNoPointsOrAPolygonOutsideTheFrame) {
  const auto before = filled(4, 4, {9, 9, 9, 255});
  for (const std::vector<PointF>& polygon :
       std::vector<std::vector<PointF>>{{}, {{-5, -5}, {-1, -5}, {-1, -1}}, {{5, 5}, {9, 5}, {9, 9}},
                                        {{std::nanf(""), 1}, {std::nanf(""), 2}, {std::nanf(""), 3}}}) {
    auto image = before;
    fill_polygon(image, polygon, 0);
    EXPECT_EQ(image.pixels, before.pixels);
  }
}

TEST(OffsetPolygon, PushesEachCornerAwayFromTheCentreThenScalesAndMoves) {
  const std::vector<PointF> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const float push = 1.0f / std::sqrt(2.0f);
  const auto out = offset_polygon(square, {1, 1}, 1.0f, 2.0f, {10, 20});
  const std::vector<PointF> want = {{10 - 2 * push, 20 - 2 * push}, {14 + 2 * push, 20 - 2 * push},
                                    {14 + 2 * push, 24 + 2 * push}, {10 - 2 * push, 24 + 2 * push}};
  ASSERT_EQ(out.size(), want.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].x, want[i].x, 1e-4);
    EXPECT_NEAR(out[i].y, want[i].y, 1e-4);
  }
  // A point at the centre itself is not moved (its direction is taken as nothing).
  const std::vector<PointF> centre = {{1, 1}};
  EXPECT_EQ(offset_polygon(centre, {1, 1}, 1.4f, 1.0f, {0, 0}).front(), (PointF{1, 1}));
}

// The bounding box of the pixels the pointer changed.
struct Box {
  std::uint32_t left = std::numeric_limits<std::uint32_t>::max(), top = left, right = 0, bottom = 0;
};
Box changed(const RgbaImage& before, const RgbaImage& after) {
  Box box;
  for (std::uint32_t y = 0; y < after.height; ++y)
    for (std::uint32_t x = 0; x < after.width; ++x)
      if (at(before, x, y) != at(after, x, y)) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

TEST(DrawPointer, BlackBodyWithAWhiteRimWhoseTipIsAtThePointer) {
  const auto grey = filled(60, 60, {128, 128, 128, 255});
  auto image = grey;
  draw_pointer(image, 20, 20, 1.0f);
  // Inside the arrow's body, a little below the tip.
  EXPECT_EQ(at(image, 21, 30), (Px{0, 0, 0, 255}));
  // Just left of the body's left edge lies the white rim.
  const auto rim = at(image, 19, 26);
  EXPECT_GT(rim[0], 128);
  EXPECT_EQ(rim[0], rim[1]);
  EXPECT_EQ(rim[3], 255);
  // The drawing starts at the tip (the rim reaches a pixel above and left of it) and is about
  // 14 × 21 pixels with its rim.
  const Box box = changed(grey, image);
  EXPECT_EQ(box.left, 19u);
  EXPECT_EQ(box.top, 18u);
  EXPECT_NEAR(box.right - box.left, 14.0, 1.0);
  EXPECT_NEAR(box.bottom - box.top, 21.0, 1.0);
}

TEST(DrawPointer, TwiceAsBigAtScaleTwoWithTheTipInPlace) {
  const auto grey = filled(80, 80, {128, 128, 128, 255});
  auto one = grey, two = grey;
  draw_pointer(one, 30, 30, 1.0f);
  draw_pointer(two, 30, 30, 2.0f);
  const Box a = changed(grey, one), b = changed(grey, two);
  // The arrow itself grows from 11.5 × 18.5 to 23 × 37; the rim grows with it.
  EXPECT_NEAR(b.right - 30.0, 2.0 * (a.right - 30.0), 2.0);
  EXPECT_NEAR(b.bottom - 30.0, 2.0 * (a.bottom - 30.0), 2.0);
  EXPECT_GE(b.right - 30u, 23u);
  EXPECT_GE(b.bottom - 30u, 37u);
  EXPECT_EQ(at(two, 31, 40), (Px{0, 0, 0, 255}));
}

TEST(DrawPointer, OnlyThePartInsideTheFrameIsDrawn) {
  // At the bottom-right corner only the tip and the rim around it fall inside the frame.
  const auto grey = filled(10, 10, {128, 128, 128, 255});
  auto corner = grey;
  draw_pointer(corner, 9, 9, 1.0f);
  EXPECT_EQ(corner.pixels.size(), grey.pixels.size());
  const Box box = changed(grey, corner);
  EXPECT_GE(box.left, 8u);
  EXPECT_GE(box.top, 7u);
  EXPECT_EQ(box.right, 10u);
  EXPECT_EQ(box.bottom, 10u);

  // Left of and above the frame: the visible part is drawn from column and row 0.
  const auto grey20 = filled(20, 20, {128, 128, 128, 255});
  auto outside = grey20;
  draw_pointer(outside, -3, -5, 1.0f);
  const Box part = changed(grey20, outside);
  EXPECT_EQ(part.left, 0u);
  EXPECT_EQ(part.top, 0u);
  EXPECT_EQ(at(outside, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(at(outside, 0, 5), (Px{0, 0, 0, 255}));
}

}  // namespace
}  // namespace tr::capture
