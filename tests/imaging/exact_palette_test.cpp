// The PNG of high compression: indexed with the exact palette exactly when the picture has at
// most 256 colours, with tRNS only for translucent palettes, and always the same pixels back.
#include <gtest/gtest.h>

#include "capture/imaging/encode_capture.h"
#include "capture/imaging/exact_palette.h"
#include "capture/imaging/png_encode.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"

namespace tr::capture {
namespace {

using settings::Compression;
using settings::SaveFormat;

// Small pictures with a known number of colours exercise each stage of palette PNG writing:
// splitting pixels into a palette and indices, storing such a pair, and the choice between indexed
// and RGBA output in encode_capture. The encoding tests look at the chunks to see which form was
// written. Where they also decode the file, they compare the pixels with the source, so a wrong
// index or alpha value shows up even when the header looks right.
TEST(ExactPalette, ListsValuesInOrderOfFirstAppearance) {
  auto image = test::blank_picture(3, 2, {9, 9, 9, 255});
  test::put(image, 1, 0, {1, 2, 3, 4});
  test::put(image, 2, 1, {1, 2, 3, 4});
  test::put(image, 0, 1, {200, 0, 0, 255});
  auto indexed = exact_palette(image);
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->palette, (std::vector<PaletteEntry>{{9, 9, 9, 255}, {1, 2, 3, 4}, {200, 0, 0, 255}}));
  // Pixels are scanned row by row: background, {1, 2, 3, 4}, background, then red, background, {1,
  // 2, 3, 4}. The repeated value reuses index 1 instead of adding an entry.
  EXPECT_EQ(indexed->indices, (std::vector<std::uint8_t>{0, 1, 0, 2, 0, 1}));
}

TEST(ExactPalette, StopsAtThe257thColour) {
  EXPECT_TRUE(exact_palette(test::picture_with_colours(40, 40, 256)));
  EXPECT_FALSE(exact_palette(test::picture_with_colours(40, 40, 257)));
  // Values that differ in alpha alone are distinct values.
  auto image = test::picture_with_colours(40, 40, 256);
  // This replaces the last pixel, so the count reaches 257 only if the colour that was there also
  // occurs elsewhere in the picture.
  test::put(image, 39, 39, {0, 0, 7, 254});
  EXPECT_FALSE(exact_palette(image));
}

TEST(PngHigh, IsIndexedExactlyUpTo256Colours) {
  struct Case {
    std::uint32_t colours;
    int colour_type;
  };
  // 256 and 257 sit on either side of what a one-byte index can address; 1600 gives each of the 40
  // × 40 pixels its own colour.
  for (const Case c : {Case{1, 3}, Case{2, 3}, Case{256, 3}, Case{257, 6}, Case{1600, 6}}) {
    SCOPED_TRACE(c.colours);
    const auto image = test::picture_with_colours(40, 40, c.colours);
    auto png = encode_capture(image, SaveFormat::Png, Compression::High, 1.0f);
    ASSERT_TRUE(png) << png.error();
    // In PNG, colour type 3 is indexed and 6 is RGBA.
    EXPECT_EQ(test::png_colour_type(*png), c.colour_type);
    auto chunks = test::png_chunks(*png);
    if (c.colour_type == 3) {
      auto* plte = test::find_chunk(chunks, "PLTE");
      ASSERT_NE(plte, nullptr);
      // A PLTE entry is three bytes, without alpha, so 2 colours must give 6 bytes and 256 must
      // give 768; a palette padded with unused entries would fail here.
      EXPECT_EQ(plte->data.size(), 3u * c.colours);
      // The first chunk is IHDR, where four bytes of width and four of height put the bit depth at
      // offset 8.
      EXPECT_EQ(chunks[0].data[8], 8) << "one index byte per pixel, even for small palettes";
    }
    auto decoded = test::decode_png(png->data(), png->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, image.pixels);
  }
}

TEST(PngHigh, OnlyATranslucentPaletteGetsATrnsChunk) {
  auto opaque = test::picture_with_colours(20, 10, 5);
  auto png = encode_capture(opaque, SaveFormat::Png, Compression::High, 1.0f);
  ASSERT_TRUE(png);
  EXPECT_EQ(test::find_chunk(test::png_chunks(*png), "tRNS"), nullptr);

  auto translucent = opaque;
  test::put(translucent, 19, 9, {10, 20, 30, 128});  // a sixth value, last in the palette
  png = encode_capture(translucent, SaveFormat::Png, Compression::High, 1.0f);
  ASSERT_TRUE(png);
  auto chunks = test::png_chunks(*png);
  auto* trns = test::find_chunk(chunks, "tRNS");
  ASSERT_NE(trns, nullptr);
  // tRNS bytes match palette entries by position, so the five opaque entries need their 255s
  // before the 128 can reach the sixth.
  EXPECT_EQ(trns->data, (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 128}))
      << "one alpha byte per entry, untrimmed";
  auto decoded = test::decode_png(png->data(), png->size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, translucent.pixels);
}

TEST(WritePalettePng, RefusesWhatCannotBeAPalettePicture) {
  const std::vector<PaletteEntry> two = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  const std::vector<std::uint8_t> indices = {0, 1, 1, 0};
  // The valid call comes first, so that each refusal below can be put down to the one argument
  // that differs.
  EXPECT_TRUE(write_palette_png(2, 2, two, indices));
  EXPECT_FALSE(write_palette_png(2, 2, {}, indices));
  EXPECT_FALSE(write_palette_png(2, 2, std::vector<PaletteEntry>(257), indices));
  // 3 × 2 needs six indices and only four are given.
  EXPECT_FALSE(write_palette_png(3, 2, two, indices));
  // Index 2 points past a palette of two entries, although the count of indices is right.
  EXPECT_FALSE(write_palette_png(2, 2, two, std::vector<std::uint8_t>{0, 1, 2, 0}));
}

TEST(PngEncodeCapture, LowAndMediumAreRgbaAndDecodeToTheSamePixels) {
  const auto image = test::ui_picture(300, 120);
  for (auto compression : {Compression::Low, Compression::Medium}) {
    auto png = encode_capture(image, SaveFormat::Png, compression, 1.0f);
    ASSERT_TRUE(png);
    EXPECT_EQ(test::png_colour_type(*png), 6);
    auto decoded = test::decode_png(png->data(), png->size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, image.pixels);
  }
}

}  // namespace
}  // namespace tr::capture
