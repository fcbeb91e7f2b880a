// JPEG and lossless WebP: what is written decodes back (WebP to the very same pixels, JPEG close
// to them and laid over white), at the quality each compression names.
#include <gtest/gtest.h>

#include <random>

#include "capture/imaging/encode_capture.h"
#include "capture/imaging/flatten_on_white.h"
#include "capture/imaging/jpeg_encode.h"
#include "capture/imaging/webp_encode.h"
#include "support/save_fixtures.h"

namespace tr::capture {
namespace {

using settings::Compression;
using settings::SaveFormat;

// Pictures are encoded to JPEG or WebP in memory, decoded again by the test helpers and compared
// with what went in. JPEG is lossy and has no alpha, so its reference is the picture flattened on
// white and the comparison allows a tolerance, measured here as the mean difference per channel
// byte. WebP is held to exact equality, alpha included. Inputs the encoders must refuse are
// checked for an error instead.
double mean_error(const std::vector<std::uint8_t>& rgb, const RgbImage& expected) {
  double total = 0;
  // The same index reads both buffers, so the expected picture must hold at least as many bytes as
  // the decoded one.
  for (std::size_t i = 0; i < rgb.size(); ++i) total += std::abs(int(rgb[i]) - int(expected.pixels[i]));
  return total / static_cast<double>(rgb.size());
}

TEST(FlattenOnWhite, LaysEachPixelOverWhite) {
  struct Case {
    std::array<std::uint8_t, 4> in;
    std::array<std::uint8_t, 3> out;
  };
  // Each channel is (c × a + 255 × (255 − a)) / 255. For 100 at alpha 1 that is 64870 / 255 =
  // 254.39, stored as 254. At alpha 0 the hidden colour must leave no trace.
  for (const Case c : {Case{{10, 20, 30, 255}, {10, 20, 30}}, Case{{0, 0, 0, 0}, {255, 255, 255}},
                       Case{{77, 1, 200, 0}, {255, 255, 255}}, Case{{0, 0, 0, 128}, {127, 127, 127}},
                       Case{{255, 0, 100, 1}, {255, 254, 254}}}) {
    auto image = test::blank_picture(1, 1, c.in);
    EXPECT_EQ(flatten_on_white(image).pixels, std::vector<std::uint8_t>(c.out.begin(), c.out.end()));
  }
}

TEST(Jpeg, DecodesCloseToThePictureAtEachCompression) {
  const auto image = test::photo_picture(160, 90);
  const auto flat = flatten_on_white(image);
  std::size_t previous = 0;
  // The order matters: qualities must fall from one round to the next, because each file is
  // expected to be smaller than the one before it.
  for (auto [compression, quality] : {std::pair{Compression::Low, 95}, std::pair{Compression::Medium, 88},
                                      std::pair{Compression::High, 72}}) {
    EXPECT_EQ(jpeg_quality(compression), quality);
    auto jpeg = encode_capture(image, SaveFormat::Jpeg, compression, 1.0f);
    ASSERT_TRUE(jpeg) << jpeg.error();
    auto decoded = test::decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->baseline);
    EXPECT_EQ(decoded->width, 160u);
    EXPECT_EQ(decoded->height, 90u);
    EXPECT_LT(mean_error(decoded->pixels, flat), 9.0);
    // Zero marks the first round, which has no earlier file to compare with.
    if (previous) {
      EXPECT_LT(jpeg->size(), previous) << "lower quality, smaller file";
    }
    previous = jpeg->size();
  }
}

TEST(Jpeg, TranslucentRowsAreLaidOverWhite) {
  // Opaque rows are read straight from the picture, translucent ones flattened: both must agree
  // with flatten_on_white.
  auto image = test::blank_picture(32, 32, {0, 0, 0, 255});
  // The bands are eight rows high and start at multiples of eight, matching the 8 × 8 blocks of
  // JPEG. Each block is therefore one flat shade, and compression does not smear one band into the
  // next.
  for (std::uint32_t y = 8; y < 16; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) test::put(image, x, y, {0, 0, 0, 0});
  for (std::uint32_t y = 16; y < 24; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) test::put(image, x, y, {0, 0, 0, 128});
  auto jpeg = jpeg_bytes(image, 100);
  ASSERT_TRUE(jpeg);
  auto decoded = test::decode_jpeg(*jpeg);
  ASSERT_TRUE(decoded);
  // Reading the red channel is enough because the flattened bands are all grey.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return int(decoded->pixels[(y * 32 + x) * 3]); };
  // Rows 2, 11 and 20 lie inside the opaque, transparent and half-transparent bands; black at
  // alpha 128 over white gives 127.
  EXPECT_NEAR(at(16, 2), 0, 3);
  EXPECT_NEAR(at(16, 11), 255, 3);
  EXPECT_NEAR(at(16, 20), 127, 3);
}

TEST(Jpeg, FailsWithLibjpegsText) {
  RgbaImage empty;
  auto none = jpeg_bytes(empty, 80);
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().empty());
  auto wrong = test::blank_picture(4, 4);
  // One byte short of the 64 that 4 × 4 RGBA pixels need.
  wrong.pixels.pop_back();
  EXPECT_EQ(jpeg_bytes(wrong, 80).error(), "Invalid buffer length");
  RgbaImage tall;
  tall.width = 1;
  tall.height = 70000;
  // The buffer has the full length for 1 × 70000, so the height is what fails, against libjpeg's
  // limit of 65500.
  tall.pixels.assign(70000 * 4, 255);
  auto big = jpeg_bytes(tall, 80);
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("65500"), std::string::npos) << big.error();
}

TEST(Webp, DecodesToTheVerySamePixelsAtEveryCompression) {
  // Noise in colour and alpha, with fully transparent pixels whose colour must survive too.
  auto image = test::ui_picture(120, 70);
  // The fixed seed makes the noise repeatable from run to run with the same build.
  std::mt19937 random(3);
  // Odd rounds write alpha 0 under a random colour, the case where a lossless WebP encoder may
  // discard the colour unless told to keep it exactly.
  for (std::uint32_t i = 0; i < 400; ++i)
    test::put(image, random() % 120, random() % 70,
              {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
               static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(i % 2 ? 0 : random())});
  std::optional<std::vector<std::uint8_t>> first;
  for (auto compression : {Compression::Low, Compression::Medium, Compression::High}) {
    auto webp = encode_capture(image, SaveFormat::Webp, compression, 1.0f);
    ASSERT_TRUE(webp) << webp.error();
    auto decoded = test::decode_webp(*webp);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 120u);
    EXPECT_EQ(decoded->pixels, image.pixels);
    // The stored output is replaced after each round, so each file is compared with the one just
    // before it; equality along that chain makes all three the same.
    if (first) {
      EXPECT_EQ(*webp, *first) << "the level changes nothing";
    }
    first = *webp;
  }
}

TEST(Webp, RefusesSidesBeyondTheLibrarysLimit) {
  RgbaImage wide;
  // One pixel over the limit, with a single row to keep the buffer small and its length correct,
  // leaves the width as the reason for refusal.
  wide.width = kWebpMaxSide + 1;
  wide.height = 1;
  wide.pixels.assign(std::size_t{wide.width} * 4, 200);
  EXPECT_FALSE(webp_lossless(wide));
  EXPECT_FALSE(webp_lossless(RgbaImage{}));
}

}  // namespace
}  // namespace tr::capture
