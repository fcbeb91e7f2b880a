// Reducing captures to one pixel per logical pixel: the new sizes, the scales that change
// nothing, and what the triangle filter does to the pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "capture/imaging/downscale.h"

namespace tr::capture {
namespace {

RgbaImage pattern(std::uint32_t w, std::uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                                               static_cast<std::uint8_t>(x + y), 255});
  return image;
}

TEST(DownscaleImage, NewSizeIsRoundedHalfAwayFromZeroAndNeverZero) {
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, float, std::uint32_t, std::uint32_t>> cases = {
      {1000, 501, 1.25f, 800, 401},  // 400.8 rounds up
      {1, 1, 2.0f, 1, 1},            // 0.5 rounds to 1
      {200, 100, 2.0f, 100, 50},
      {3, 3, 1.5f, 2, 2},
      {5, 3, 2.0f, 3, 2},            // 2.5 and 1.5 both round up
      {1, 1, 1000.0f, 1, 1},         // 0.001 rounds to 0, which becomes 1
      {2880, 1800, 1.5f, 1920, 1200},
  };
  for (const auto& [w, h, scale, nw, nh] : cases) {
    const auto out = downscale_image(pattern(w, h), scale);
    EXPECT_EQ(out.width, nw) << w << "x" << h << " at " << scale;
    EXPECT_EQ(out.height, nh) << w << "x" << h << " at " << scale;
    EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(nw) * nh * 4u);
  }
}

TEST(DownscaleImage, ScalesUpTo101PercentLeaveThePictureAlone) {
  const auto original = pattern(10, 6);
  for (float scale : {1.0f, 1.01f, 0.5f, 0.0f, -2.0f}) {
    const auto out = downscale_image(original, scale);
    EXPECT_EQ(out.width, 10u) << scale;
    EXPECT_EQ(out.pixels, original.pixels) << scale;
  }
  // The next float above 1.01 reduces (10 / 1.0100001 rounds to 10, but the pixels are resampled).
  const auto just_above = downscale_image(pattern(200, 2), std::nextafter(1.01f, 2.0f));
  EXPECT_EQ(just_above.width, 198u);
}

TEST(DownscaleImage, AFlatPictureStaysFlatInEveryChannel) {
  RgbaImage flat;
  flat.width = 37;
  flat.height = 23;
  for (int i = 0; i < 37 * 23; ++i) flat.pixels.insert(flat.pixels.end(), {200, 100, 50, 128});
  const auto out = downscale_image(flat, 1.7f);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    ASSERT_EQ(out.pixels[i], 200);
    ASSERT_EQ(out.pixels[i + 1], 100);
    ASSERT_EQ(out.pixels[i + 2], 50);
    ASSERT_EQ(out.pixels[i + 3], 128);
  }
}

TEST(DownscaleImage, FineDetailIsAveragedNotSampled) {
  // One-pixel stripes of black and white become grey at half size, rather than keeping every
  // other stripe as point sampling would.
  RgbaImage stripes;
  stripes.width = 64;
  stripes.height = 4;
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::uint8_t v = x % 2 ? 255 : 0;
      stripes.pixels.insert(stripes.pixels.end(), {v, v, v, 255});
    }
  const auto out = downscale_image(stripes, 2.0f);
  ASSERT_EQ(out.width, 32u);
  for (std::uint32_t x = 1; x + 1 < out.width; ++x) {
    const int v = out.pixels[x * 4u];
    EXPECT_GE(v, 112) << x;
    EXPECT_LE(v, 143) << x;
  }
}

TEST(ResizeTriangle, KeepsAGradientInOrderAndItsEnds) {
  RgbaImage ramp;
  ramp.width = 256;
  ramp.height = 1;
  for (std::uint32_t x = 0; x < 256; ++x)
    ramp.pixels.insert(ramp.pixels.end(), {static_cast<std::uint8_t>(x), 0, 0, 255});
  const auto out = resize_triangle(ramp, 100, 1);
  for (std::uint32_t x = 1; x < 100; ++x) EXPECT_GE(out.pixels[x * 4u], out.pixels[(x - 1) * 4u]);
  EXPECT_LE(out.pixels[0], 3);
  EXPECT_GE(out.pixels[99 * 4u], 252);
}

}  // namespace
}  // namespace tr::capture
