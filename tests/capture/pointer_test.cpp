// The arrow pointer drawn into frames: coverage blending in sixteenths, the white rim around the
// black body, its size at a scale, the frame's edges, and the very pixels it has always drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "capture/pointer.h"

namespace tr::capture {
namespace {

using Px = std::array<std::uint8_t, 3>;  // red, green, blue

// A frame of one colour whose unused bytes hold 0x5A, in rows padded by two pixels.
ScreenFrame filled(std::uint32_t w, std::uint32_t h, Px px) {
  const std::size_t stride = (std::size_t{w} + 2) * 4u;
  auto memory = std::make_shared<std::vector<std::uint8_t>>(stride * h, 0xEE);
  ScreenFrame frame(w, h, stride, memory->data(), memory);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4u;
      p[0] = px[2], p[1] = px[1], p[2] = px[0], p[3] = 0x5A;
    }
  return frame;
}

// A deep copy: frames share their pixels.
ScreenFrame copy_of(const ScreenFrame& frame) {
  auto memory = std::make_shared<std::vector<std::uint8_t>>(
      frame.data(), frame.data() + frame.stride() * frame.height());
  return ScreenFrame(frame.width(), frame.height(), frame.stride(), memory->data(), memory);
}

Px at(const ScreenFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t rgb = frame.rgb(x, y);
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb)};
}

// Every byte outside the pixels' colours (the unused bytes and the rows' padding).
std::vector<std::uint8_t> untouched_bytes(const ScreenFrame& frame) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < frame.height(); ++y)
    for (std::size_t i = 0; i < frame.stride(); ++i)
      if (i >= std::size_t{frame.width()} * 4u || i % 4 == 3) out.push_back(frame.row(y)[i]);
  return out;
}

TEST(FillPolygon, CoveredPixelsTakeTheColourAndPartlyCoveredOnesBlendInSixteenths) {
  struct Case {
    std::vector<PointF> polygon;
    std::uint32_t colour;
    Px background;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Px>> expect;
  };
  const std::vector<Case> cases = {
      // A square on pixel corners fills whole pixels and leaves the rest alone.
      {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, 0x000000, {255, 255, 255},
       {{{1, 1}, {0, 0, 0}}, {{2, 2}, {0, 0, 0}}, {{0, 0}, {255, 255, 255}}, {{3, 3}, {255, 255, 255}}}},
      // A quarter of pixel (0, 0): 4 of 16 samples; 0.25 × 0 + 0.75 × 255 = 191.25.
      {{{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}, 0x000000, {255, 255, 255},
       {{{0, 0}, {191, 191, 191}}, {{1, 1}, {191, 191, 191}}}},
      // White over black: 0.25 × 255 = 63.75 → 64.
      {{{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}, 0xFFFFFF, {0, 0, 0},
       {{{0, 0}, {64, 64, 64}}}},
      // Red sits in the low byte of the colour; half a pixel: 0.5 × 255 + 0.5 × 10 = 132.5 → 133.
      {{{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}, 0x0000FF, {10, 10, 10}, {{{0, 0}, {133, 5, 5}}}},
      // Each channel blends on its own: blue 0xC8 over (10, 20, 30), three quarters covered.
      {{{0, 0}, {0.75f, 0}, {0.75f, 1}, {0, 1}}, 0xC80000, {10, 20, 30}, {{{0, 0}, {3, 5, 158}}}},
      // Even-odd: the inner square of two nested ones stays a hole.
      {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}}, 0x000000,
       {255, 255, 255},
       {{{0, 0}, {0, 0, 0}}, {{1, 1}, {255, 255, 255}}, {{2, 2}, {255, 255, 255}}, {{3, 3}, {0, 0, 0}}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto image = filled(4, 4, cases[i].background);
    const auto untouched = untouched_bytes(image);
    fill_polygon(image, cases[i].polygon, cases[i].colour);
    for (const auto& [xy, px] : cases[i].expect)
      EXPECT_EQ(at(image, xy.first, xy.second), px) << "case " << i << " pixel " << xy.first << "," << xy.second;
    EXPECT_EQ(untouched_bytes(image), untouched) << "case " << i;  // only colours are written
  }
}

TEST(FillPolygon, NothingIsDrawnForNoPointsOrAPolygonOutsideTheFrame) {
  const auto before = filled(4, 4, {9, 9, 9});
  for (const std::vector<PointF>& polygon :
       std::vector<std::vector<PointF>>{{}, {{-5, -5}, {-1, -5}, {-1, -1}}, {{5, 5}, {9, 5}, {9, 9}},
                                        {{std::nanf(""), 1}, {std::nanf(""), 2}, {std::nanf(""), 3}}}) {
    auto image = copy_of(before);
    fill_polygon(image, polygon, 0);
    EXPECT_TRUE(std::equal(image.data(), image.data() + image.stride() * 4, before.data()));
  }
  ScreenFrame none;
  fill_polygon(none, std::vector<PointF>{{0, 0}, {4, 0}, {4, 4}}, 0);  // no pixels: nothing at all
  EXPECT_TRUE(none.empty());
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
Box changed(const ScreenFrame& before, const ScreenFrame& after) {
  Box box;
  for (std::uint32_t y = 0; y < after.height(); ++y)
    for (std::uint32_t x = 0; x < after.width(); ++x)
      if (at(before, x, y) != at(after, x, y)) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

TEST(DrawPointer, BlackBodyWithAWhiteRimWhoseTipIsAtThePointer) {
  const auto grey = filled(60, 60, {128, 128, 128});
  auto image = copy_of(grey);
  draw_pointer(image, 20, 20, 1.0f);
  // Inside the arrow's body, a little below the tip.
  EXPECT_EQ(at(image, 21, 30), (Px{0, 0, 0}));
  // Just left of the body's left edge lies the white rim.
  const auto rim = at(image, 19, 26);
  EXPECT_GT(rim[0], 128);
  EXPECT_EQ(rim[0], rim[1]);
  EXPECT_EQ(rim[1], rim[2]);
  EXPECT_EQ(untouched_bytes(image), untouched_bytes(grey));
  // The drawing starts at the tip (the rim reaches a pixel above and left of it) and is about
  // 14 × 21 pixels with its rim.
  const Box box = changed(grey, image);
  EXPECT_EQ(box.left, 19u);
  EXPECT_EQ(box.top, 18u);
  EXPECT_NEAR(box.right - box.left, 14.0, 1.0);
  EXPECT_NEAR(box.bottom - box.top, 21.0, 1.0);
}

TEST(DrawPointer, TwiceAsBigAtScaleTwoWithTheTipInPlace) {
  const auto grey = filled(80, 80, {128, 128, 128});
  auto one = copy_of(grey), two = copy_of(grey);
  draw_pointer(one, 30, 30, 1.0f);
  draw_pointer(two, 30, 30, 2.0f);
  const Box a = changed(grey, one), b = changed(grey, two);
  // The arrow itself grows from 11.5 × 18.5 to 23 × 37; the rim grows with it.
  EXPECT_NEAR(b.right - 30.0, 2.0 * (a.right - 30.0), 2.0);
  EXPECT_NEAR(b.bottom - 30.0, 2.0 * (a.bottom - 30.0), 2.0);
  EXPECT_GE(b.right - 30u, 23u);
  EXPECT_GE(b.bottom - 30u, 37u);
  EXPECT_EQ(at(two, 31, 40), (Px{0, 0, 0}));
}

TEST(DrawPointer, OnlyThePartInsideTheFrameIsDrawn) {
  // At the bottom-right corner only the tip and the rim around it fall inside the frame.
  const auto grey = filled(10, 10, {128, 128, 128});
  auto corner = copy_of(grey);
  draw_pointer(corner, 9, 9, 1.0f);
  EXPECT_EQ(untouched_bytes(corner), untouched_bytes(grey));  // nothing beyond the rows' ends
  const Box box = changed(grey, corner);
  EXPECT_GE(box.left, 8u);
  EXPECT_GE(box.top, 7u);
  EXPECT_EQ(box.right, 10u);
  EXPECT_EQ(box.bottom, 10u);

  // Left of and above the frame: the visible part is drawn from column and row 0.
  const auto grey20 = filled(20, 20, {128, 128, 128});
  auto outside = copy_of(grey20);
  draw_pointer(outside, -3, -5, 1.0f);
  const Box part = changed(grey20, outside);
  EXPECT_EQ(part.left, 0u);
  EXPECT_EQ(part.top, 0u);
  EXPECT_EQ(at(outside, 0, 0), (Px{0, 0, 0}));
  EXPECT_EQ(at(outside, 0, 5), (Px{0, 0, 0}));
}

TEST(DrawPointer, DrawsTheSamePixelsItAlwaysHas) {
  // Over a frame whose every pixel differs, at fractional places and scales, off the frame's
  // corner too: how many pixels change and an FNV-1a hash of every pixel's red, green and blue,
  // as the pointer was drawn when frames were RGBA.
  struct Case {
    std::uint32_t width, height;
    float x, y, scale;
    int changed;
    std::uint64_t hash;
  } cases[] = {
      {40, 48, 10.3f, 7.6f, 1.0f, 175, 0xa4e1b608d29793ffull},
      {64, 80, 20.5f, 11.25f, 2.0f, 593, 0x9e1f4ac4faa5d244ull},
      {24, 24, 17.0f, 13.0f, 1.5f, 76, 0x0ac45a13f7f524eeull},
      {30, 30, -4.2f, -6.7f, 1.25f, 133, 0x5ea8ccb96da9378dull},
  };
  auto background = [](std::uint32_t x, std::uint32_t y) {
    return Px{static_cast<std::uint8_t>(x * 9 + y * 3), static_cast<std::uint8_t>(y * 7 + x),
              static_cast<std::uint8_t>((x * y) ^ 0x5A)};
  };
  for (const auto& c : cases) {
    auto frame = filled(c.width, c.height, {0, 0, 0});
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const Px px = background(x, y);
        frame.set_rgb(x, y, std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2]);
      }
    draw_pointer(frame, c.x, c.y, c.scale);
    int changed = 0;
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const Px px = at(frame, x, y);
        changed += px != background(x, y) ? 1 : 0;
        for (std::uint8_t channel : px) hash = (hash ^ channel) * 1099511628211ull;
      }
    EXPECT_EQ(changed, c.changed) << c.width << "x" << c.height;
    EXPECT_EQ(hash, c.hash) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace tr::capture
