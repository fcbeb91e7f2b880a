// The fast reduction: each new pixel is the coverage-weighted mean of the old pixels under it.
#include <gtest/gtest.h>

#include "capture/imaging/area_average.h"
#include "support/save_fixtures.h"

namespace tr::capture {
namespace {

std::vector<std::uint8_t> reds(const RgbaImage& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i]);
  return out;
}

RgbaImage row_of_reds(std::vector<std::uint8_t> values) {
  auto image = test::blank_picture(static_cast<std::uint32_t>(values.size()), 1);
  for (std::uint32_t x = 0; x < values.size(); ++x) test::put(image, x, 0, {values[x], 0, 0, 255});
  return image;
}

TEST(AreaAverage, AveragesWhatEachNewPixelCovers) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::uint32_t width;
    std::vector<std::uint8_t> out;
  };
  const Case cases[] = {
      {{0, 255}, 1, {128}},                      // 127.5, halves up
      {{0, 90, 180}, 2, {30, 150}},              // 1 + ½ pixel each: (0 + 45) / 1.5, (45 + 180) / 1.5
      {{10, 20, 30, 40}, 2, {15, 35}},
      {{10, 20, 30, 40, 50}, 5, {10, 20, 30, 40, 50}},
      {{30, 60, 90, 120, 150, 180}, 4, {40, 80, 130, 170}},
  };
  for (const auto& c : cases) {
    auto out = reduce_area_average(row_of_reds(c.in), c.width, 1);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(reds(out), c.out);
  }
}

TEST(AreaAverage, WorksInBothDirectionsAndOnEveryChannel) {
  // A 2 × 2 checker of two colours reduces to their mean, alpha included.
  auto image = test::blank_picture(4, 4, {200, 100, 0, 255});
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      if ((x + y) % 2) test::put(image, x, y, {0, 50, 100, 55});
  auto out = reduce_area_average(image, 2, 2);
  ASSERT_EQ(out.pixels.size(), 16u);
  for (std::size_t i = 0; i < 16; i += 4)
    EXPECT_EQ((std::vector<std::uint8_t>(out.pixels.begin() + i, out.pixels.begin() + i + 4)),
              (std::vector<std::uint8_t>{100, 75, 50, 155}));
  auto one = reduce_area_average(image, 1, 1);
  EXPECT_EQ(one.pixels, (std::vector<std::uint8_t>{100, 75, 50, 155}));
}

TEST(AreaAverage, AMalformedPictureGivesABlankOne) {
  RgbaImage bad;
  bad.width = 3;
  bad.height = 3;
  auto out = reduce_area_average(bad, 2, 0);
  EXPECT_EQ(out.width, 2u);
  EXPECT_EQ(out.height, 1u);
  EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(8, 0));
}

// FNV-1a of the bytes: pins pictures too large to spell out.
std::uint64_t fingerprint(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Large pictures are reduced a share of the rows per thread; the pixels are those the reduction
// gave when it ran on one thread, which these fingerprints were taken from. The sizes cover a
// share smaller than one thread's, shares that end mid-way, a one-pixel shrink and a single
// band of rows.
TEST(AreaAverage, LargePicturesReduceToTheSamePixelsOnAnyNumberOfThreads) {
  struct Case {
    std::uint32_t width, height;
    std::uint64_t fingerprint;
  };
  const RgbaImage photo = test::photo_picture(1920, 1080);
  for (const Case c : {Case{1277, 463, 0xd53c91e05d1f5fb7}, Case{1919, 1079, 0xf92a4a10d1467c67},
                       Case{640, 1080, 0xee2fcd500cd7c2d8}, Case{1920, 17, 0xdfa7552d763a7ab8}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(fingerprint(reduce_area_average(photo, c.width, c.height).pixels), c.fingerprint);
  }
  const RgbaImage ui = test::ui_picture(3840, 2160);
  EXPECT_EQ(fingerprint(reduce_area_average(ui, 1280, 1083).pixels), 0x76c2fed7807838d4u);
  EXPECT_EQ(fingerprint(reduce_area_average(ui, 2711, 1529).pixels), 0x8075fed10d064d2bu);
}

}  // namespace
}  // namespace tr::capture
