// PNG encoding: what is written decodes to the same pixels at every compression, and bad input
// or a refusing writer fail with their texts.
#include <gtest/gtest.h>

#include <random>

#include "capture/imaging/png_encode.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"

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

RgbaImage opaque(std::uint32_t w, std::uint32_t h) {
  RgbaImage image = noisy(w, h);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

// Every byte random, alpha included: deflate finds nothing, so the stream spans several IDATs.
RgbaImage random_bytes(std::uint32_t w, std::uint32_t h, bool opaque_pixels) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  std::mt19937 random(7);
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = opaque_pixels && i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
  return image;
}

TEST(PngEncode, EveryPictureDecodesToItsPixelsInWellFormedChunks) {
  struct Case {
    const char* name;
    RgbaImage image;
  };
  RgbaImage one_translucent = opaque(64, 33);
  one_translucent.pixels[(64 * 20 + 63) * 4 + 3] = 254;
  const std::vector<Case> cases{
      {"opaque", opaque(97, 41)},
      {"translucent", noisy(97, 41)},
      {"one pixel short of opaque", one_translucent},
      {"1x1 opaque", opaque(1, 1)},
      {"1x1 clear", noisy(1, 1)},
      {"odd width", opaque(1021, 7)},
      {"odd width translucent", noisy(1021, 7)},
      {"noise over many IDATs", random_bytes(700, 600, false)},
      {"opaque noise over many IDATs", random_bytes(700, 600, true)},
  };
  for (auto compression : {PngCompression::Fastest, PngCompression::Level6, PngCompression::Level9})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at compression " + std::to_string(static_cast<int>(compression)));
      auto png = encode_png(c.image, compression);
      ASSERT_TRUE(png) << png.error();
      EXPECT_EQ(test::png_colour_type(*png), 6);  // RGBA, opaque or not
      // The chunks' lengths account for every byte and the file ends with IEND (libpng checks
      // the CRCs as it decodes); a stream too large for one IDAT is cut into several.
      const auto chunks = test::png_chunks(*png);
      ASSERT_FALSE(chunks.empty());
      EXPECT_EQ(chunks.back().type, "IEND");
      std::size_t total = 8, idats = 0;
      for (const auto& chunk : chunks) {
        total += 12 + chunk.data.size();
        idats += chunk.type == "IDAT";
      }
      EXPECT_EQ(total, png->size());
      if (std::string(c.name).find("many IDATs") != std::string::npos) {
        EXPECT_GT(idats, 1u);
      }
      auto decoded = test::decode_png(png->data(), png->size());
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, c.image.width);
      EXPECT_EQ(decoded->height, c.image.height);
      EXPECT_EQ(decoded->rgba, c.image.pixels);
      // Through a writer the same bytes arrive.
      std::vector<std::uint8_t> written;
      auto status = write_png(c.image.pixels, c.image.width, c.image.height, compression,
                              [&](std::span<const std::uint8_t> bytes) {
                                written.insert(written.end(), bytes.begin(), bytes.end());
                                return true;
                              });
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(written, *png);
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
