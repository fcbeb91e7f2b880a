// The colour steps: a NeuQuant palette of the asked size, indexed pixels close to the picture,
// and the sampling factor that bounds training time.
#include <gtest/gtest.h>

#include "capture/imaging/neuquant.h"
#include "capture/imaging/quantised_png.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"

namespace tr::capture {
namespace {

// Mean absolute difference per byte, alpha included. b has to be at least as long as a. The bytes
// become int first so that a difference can be negative. Two empty vectors give 0 ÷ 0, a NaN,
// which fails every EXPECT_LT.
double mean_error(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
  return total / static_cast<double>(a.size());
}

TEST(Quantiser, SampleFactorGrowsWithThePictureUpTo30) {
  struct Case {
    std::uint64_t pixels;
    int factor;
  };
  // One step for each whole 100,000 pixels, held between 1 and 30: 250,000 gives 2, 1920 × 1080 =
  // 2,073,600 gives 20, and 3840 × 2160 would give 82 but stops at 30.
  for (const Case c : {Case{0, 1}, Case{99999, 1}, Case{100000, 1}, Case{250000, 2},
                       Case{1920ull * 1080, 20}, Case{3000000, 30}, Case{3840ull * 2160, 30}})
    EXPECT_EQ(quantiser_sample_factor(c.pixels), c.factor) << c.pixels;
}

TEST(QuantisedPng, HasThePaletteSizeAskedForAndStaysCloseToThePicture) {
  struct Case {
    std::uint32_t asked, entries;
    double most_error;
  };
  const auto image = test::photo_picture(200, 150);
  // The request is held between 2 and 256: asking for 1 gives 2 entries, 5000 gives 256. Fewer
  // colours are allowed a larger error, up to 80 with two.
  for (const Case c : {Case{256, 256, 6.0}, Case{32, 32, 12.0}, Case{1, 2, 80.0}, Case{5000, 256, 6.0}}) {
    SCOPED_TRACE(c.asked);
    auto png = quantised_png(image, c.asked);
    ASSERT_TRUE(png);
    EXPECT_EQ(test::png_colour_type(*png), 3);
    auto chunks = test::png_chunks(*png);
    auto* plte = test::find_chunk(chunks, "PLTE");
    ASSERT_NE(plte, nullptr);
    // PLTE holds 3 bytes an entry, so its length proves the number of colours.
    EXPECT_EQ(plte->data.size(), 3u * c.entries);
    EXPECT_EQ(test::find_chunk(chunks, "tRNS"), nullptr) << "an opaque picture keeps opaque colours";
    auto decoded = test::decode_png(png->data(), png->size());
    ASSERT_TRUE(decoded);
    EXPECT_LT(mean_error(decoded->rgba, image.pixels), c.most_error);
  }
}

TEST(QuantisedPng, FindsTheFewColoursOfAPictureAndItsTransparency) {
  auto image = test::ui_picture(180, 120);
  // Clears the bottom 20 of the 120 rows, so that the palette needs a transparent entry beside the
  // interface's colours.
  for (std::uint32_t y = 100; y < 120; ++y)
    for (std::uint32_t x = 0; x < 180; ++x) test::put(image, x, y, {0, 0, 0, 0});
  auto png = quantised_png(image, 64);
  ASSERT_TRUE(png);
  EXPECT_NE(test::find_chunk(test::png_chunks(*png), "tRNS"), nullptr);
  auto decoded = test::decode_png(png->data(), png->size());
  ASSERT_TRUE(decoded);
  // Tighter than the photo's limits: a few flat colours fit into 64 entries with little loss.
  EXPECT_LT(mean_error(decoded->rgba, image.pixels), 3.0);
}

TEST(QuantisedPng, AnEmptyPictureFailsWithTheEncodersSentence) {
  auto png = quantised_png(RgbaImage{}, 64);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error(), "the PNG encoder failed");
}

TEST(NeuQuant, IndexOfAnswersTheNearestEntry) {
  const auto image = test::photo_picture(64, 64);
  // Factor 1 trains on every pixel.
  const NeuQuant quantiser(1, 16, image.pixels);
  ASSERT_EQ(quantiser.size(), 16u);
  // Tests every 37th pixel, 111 of the 4,096. The factor 4 keeps i on the first byte of a pixel.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4 * 37) {
    const std::uint8_t* px = &image.pixels[i];
    auto distance = [&](const PaletteEntry& e) {
      return std::abs(e.r - px[0]) + std::abs(e.g - px[1]) + std::abs(e.b - px[2]) + std::abs(e.a - px[3]);
    };
    // Above any possible distance, which is at most 4 × 255 = 1020.
    int best = 1 << 30;
    for (const auto& e : quantiser.palette()) best = std::min(best, distance(e));
    // Compares distances, not indices: two entries may be equally near, and either is a right
    // answer.
    EXPECT_EQ(distance(quantiser.colour(quantiser.index_of(px))), best);
  }
}

// A 64-bit FNV-1a hash: each byte is XORed in before the multiplication, which wraps modulo 2^64.
// The order of the bytes counts, so a palette with the same colours in another order has another
// fingerprint.
std::uint64_t fingerprint(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// Training weighs the neurons several at a time; the palettes (and the indices the search then
// answers) are those training one neuron at a time made, which these fingerprints were taken
// from: full networks and padded ones (255, 30 and 2 are not whole numbers of lanes), sampled
// pictures (640x480) and ones trained on every pixel (300x200), photos and a user interface.
TEST(NeuQuant, TrainsTheSamePaletteAsOneNeuronAtATime) {
  struct Case {
    bool photo;
    std::uint32_t width, height, colours;
    std::uint64_t palette;
    std::uint64_t indices;  // 0: not checked
  };
  // The values hold for these exact pictures: a change to photo_picture, ui_picture or the
  // sampling factor changes them without any fault in the training.
  for (const Case c : {Case{true, 640, 480, 256, 0xeb59046168a431de, 0x36be680150e88a9c},
                       Case{false, 640, 480, 255, 0xa002ad8dbe77ffcf, 0x7cb5fe645ab4ecd8},
                       Case{true, 300, 200, 30, 0x5ad2144acf67e1ef, 0x497905ffb3777487},
                       Case{true, 300, 200, 2, 0xd928ae03e34fe0a9, 0x2c6cb146ef8a5078},
                       Case{false, 640, 480, 256, 0x02229dd61fd3b4dd, 0}}) {
    SCOPED_TRACE(testing::Message() << (c.photo ? "photo " : "ui ") << c.width << "x" << c.height << " " << c.colours);
    const RgbaImage image = c.photo ? test::photo_picture(c.width, c.height) : test::ui_picture(c.width, c.height);
    // 640 × 480 = 307,200 pixels give factor 3; 300 × 200 = 60,000 give 1.
    const NeuQuant quantiser(quantiser_sample_factor(std::uint64_t{c.width} * c.height), c.colours, image.pixels);
    ASSERT_EQ(quantiser.size(), c.colours);
    const auto& palette = quantiser.palette();
    // Hashes the entries as they lie in memory, so the layout of PaletteEntry is part of the
    // value.
    EXPECT_EQ(fingerprint(reinterpret_cast<const std::uint8_t*>(palette.data()), palette.size() * sizeof(PaletteEntry)),
              c.palette);
    if (c.indices == 0) continue;
    std::vector<std::uint8_t> indices(image.pixels.size() / 4);
    // With at most 256 colours each index fits in a byte.
    for (std::size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<std::uint8_t>(quantiser.index_of(&image.pixels[i * 4]));
    EXPECT_EQ(fingerprint(indices.data(), indices.size()), c.indices);
  }
}

}  // namespace
}  // namespace tr::capture
