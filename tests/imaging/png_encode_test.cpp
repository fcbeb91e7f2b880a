// PNG encoding: what is written decodes to the same pixels at every compression, and bad input
// or a refusing writer fail with their texts.
#include <gtest/gtest.h>

#include <random>

#include "capture/imaging/png_encode.h"
#include "support/png_decode.h"

namespace tr::capture {
namespace {

RgbaImage noisy(std::uint32_t w, std::uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  std::mt19937 random(42);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Flat areas, gradients and noise, so that every row filter has something to do.
      const auto n = static_cast<std::uint8_t>(random());
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x < w / 2 ? 30 : n), static_cast<std::uint8_t>(y * 3),
                           static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(x % 3 ? 255 : n)});
    }
  return image;
}

TEST(PngEncode, DecodesToTheSamePixelsAtEveryCompression) {
  const auto image = noisy(97, 41);
  for (auto compression : {PngCompression::Fastest, PngCompression::Level6, PngCompression::Level9}) {
    auto png = encode_png(image, compression);
    ASSERT_TRUE(png) << png.error();
    auto decoded = test::decode_png(png->data(), png->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 97u);
    EXPECT_EQ(decoded->height, 41u);
    EXPECT_EQ(decoded->rgba, image.pixels);
  }
}

TEST(PngEncode, ABufferOfTheWrongLengthIsRefused) {
  auto image = noisy(4, 4);
  for (std::size_t size : {std::size_t{63}, std::size_t{65}, std::size_t{0}}) {
    image.pixels.resize(size);
    auto png = encode_png(image);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error(), "Invalid buffer length");
  }
}

TEST(PngEncode, AnEmptyPictureFailsWithTheEncodersText) {
  RgbaImage empty;
  auto png = encode_png(empty);
  ASSERT_FALSE(png);
  EXPECT_FALSE(png.error().empty());
}

TEST(PngEncode, AWriterThatRefusesEndsTheEncoding) {
  const auto image = noisy(64, 64);
  int calls = 0;
  auto refused = write_png(image.pixels, 64, 64, PngCompression::Fastest, [&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the PNG could not be written");
  EXPECT_EQ(calls, 1);
  auto threw = write_png(image.pixels, 64, 64, PngCompression::Fastest,
                         [](std::span<const std::uint8_t>) -> bool { throw std::runtime_error("disk"); });
  ASSERT_FALSE(threw);
  EXPECT_EQ(threw.error(), "the PNG could not be written");
}

}  // namespace
}  // namespace tr::capture
