/*
 * Draws the icon at several sizes and samples single pixels at fractions of its side, so one set
 * of expectations serves every size from 16 to 128. The 44-pixel drawing must also match the
 * tray's picture byte for byte, and size zero must give an empty image.
 */
#include "app/tray_icon_image.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tr::app {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The fractions must stay below 1, or the read leaves the row or the image. Products are cut down
// to whole pixels: 0.99 of 16 is 15.84, so column 15.
Rgba at(const RgbaImage& image, double fx, double fy) {
  const auto x = static_cast<std::uint32_t>(fx * image.width);
  const auto y = static_cast<std::uint32_t>(fy * image.height);
  const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(AppIcon, AtFortyFourItIsTheTrayPicture) {
  const RgbaImage drawn = app_icon_rgba(kTrayIconSize);
  const auto& tray = tray_icon_rgba();
  // std::equal reads the tray's length from both, so a shorter drawing has to stop here.
  ASSERT_EQ(drawn.pixels.size(), tray.size());
  EXPECT_TRUE(std::equal(tray.begin(), tray.end(), drawn.pixels.begin()));
}

TEST(AppIcon, EverySizeShowsTheSamePicture) {
  const auto sizes = window_icon_images();
  ASSERT_EQ(sizes.size(), 5u);
  const std::uint32_t expected[] = {16, 32, 48, 64, 128};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const RgbaImage& icon = sizes[i];
    SCOPED_TRACE(icon.width);
    EXPECT_EQ(icon.width, expected[i]);
    EXPECT_EQ(icon.height, expected[i]);
    ASSERT_EQ(icon.pixels.size(), std::size_t{icon.width} * icon.height * 4);
    // Clear beyond the rounded corners, lime on the square, ink on the centre dot and on the
    // viewfinder's corners (11..33 of 44, 3.5 thick).
    EXPECT_EQ(at(icon, 0, 0).a, 0);
    EXPECT_EQ(at(icon, 0.99, 0.99).a, 0);
    const Rgba lime = at(icon, 0.5, 0.12);
    EXPECT_EQ(lime.a, 255);
    EXPECT_GT(lime.g, 200);
    EXPECT_GT(lime.r, 150);
    EXPECT_LT(lime.b, 120);
    // At 16 pixels the 3.5-of-44 stroke is about 1.3 pixels thick; at 32 it is about 2.5.
    if (icon.width >= 32) {
      for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{12.0 / 44, 12.0 / 44},
                                   std::pair{31.5 / 44, 31.5 / 44}}) {
        const Rgba ink = at(icon, fx, fy);
        EXPECT_EQ(ink.a, 255) << fx;
        EXPECT_LT(ink.g, 60) << fx;
      }
    }
  }
}

TEST(AppIcon, SizeZeroIsEmpty) {
  const RgbaImage none = app_icon_rgba(0);
  EXPECT_EQ(none.width, 0u);
  EXPECT_TRUE(none.pixels.empty());
}

}  // namespace
}  // namespace tr::app
