// PNG encoding: what is written decodes to the same pixels at every compression, also when it is
// deflated in bands, is never larger than libpng with zlib made it, and bad input or a refusing
// writer fail with their texts.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <random>

#include "capture/imaging/exact_palette.h"
#include "capture/imaging/png_encode.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"

namespace tr::capture {
namespace {

// The generator starts from a fixed seed, so equal sizes give equal pictures. The left half has a
// constant red, and two columns in three are opaque, so the picture as a whole is translucent.
RgbaImage noisy(std::uint32_t w, std::uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  std::mt19937 random(42);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Flat areas, gradients and noise, so that every row filter has something to do.
      const auto n = static_cast<std::uint8_t>(random());
      // Green and the x + y ramp wrap at 256, which the casts make explicit.
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x < w / 2 ? 30 : n), static_cast<std::uint8_t>(y * 3),
                           static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(x % 3 ? 255 : n)});
    }
  return image;
}

TEST(PngEncode, DecodesToTheSamePixelsAtEveryCompression) {
  const auto image = noisy(97, 41);
  // One picture goes through all three settings: compression may change the file, never a pixel.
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
  // Starts at the first alpha byte and steps a pixel at a time; the colours stay those of noisy.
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
  // With opaque_pixels no number is drawn for the alpha bytes, so the two variants have different
  // colours from the second pixel on, not just another alpha.
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = opaque_pixels && i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
  return image;
}

// Noise from a linear congruential generator: no coder can shrink it.
RgbaImage lcg_noise(std::uint32_t w, std::uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 4);
  std::uint32_t state = 12345;
  for (auto& b : image.pixels) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23: the low bits of such a generator repeat after short periods, and
    // deflate could find them.
    b = static_cast<std::uint8_t>(state >> 16);
  }
  return image;
}

TEST(PngEncode, EveryPictureDecodesToItsPixelsInWellFormedChunks) {
  struct Case {
    const char* name;
    RgbaImage image;
  };
  RgbaImage one_translucent = opaque(64, 33);
  // The last pixel of row 20, with an alpha just below 255: an encoder that samples the alpha, or
  // stops at the first rows, would take the picture for opaque and lose it.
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
      // The total starts with the 8 bytes of the PNG signature.
      std::size_t total = 8, idats = 0;
      for (const auto& chunk : chunks) {
        // A chunk costs 12 bytes besides its data: length, type and CRC, 4 each.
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
      // The writer may get the file in pieces, in order; returning true asks for the next.
      // Appending them has to give what encode_png returned.
      auto status = write_png(c.image.pixels, c.image.width, c.image.height, compression,
                              [&](std::span<const std::uint8_t> bytes) {
                                written.insert(written.end(), bytes.begin(), bytes.end());
                                return true;
                              });
      ASSERT_TRUE(status) << status.error();
      EXPECT_EQ(written, *png);
    }
}

// libpng with zlib as the encoder was before: every filter, level 1 with the run-length
// strategy at the fastest compression, else the level; indexed pictures at level 9.
struct Reference {
  // Borrowed, not owned: the caller's buffer has to outlive the call. Rows follow each other
  // without padding or filter bytes.
  const std::uint8_t* rows;
  std::uint32_t width, height;
  // 4 for RGBA; 1 for palette indices, which go with a palette that isn't empty.
  std::size_t bytes_per_pixel = 4;
  std::vector<PaletteEntry> palette;  // indexed when not empty
};

// Every libpng call that may fail (libpng fails by longjmp, so nothing here owns memory).
bool libpng_rows(png_structp png, png_infop info, const Reference& r, PngCompression compression,
                 const std::vector<png_color>& plte, const std::vector<png_byte>& trns) {
  // A libpng error lands here a second time with a nonzero value. The jump runs no destructors, so
  // the palette vectors are built by libpng_size and only passed in.
  if (setjmp(png_jmpbuf(png))) return false;
  const bool indexed = !r.palette.empty();
  png_set_IHDR(png, info, r.width, r.height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
  // An opaque palette gets no tRNS chunk, which would make the reference larger and the comparison
  // too easy.
  if (indexed && std::any_of(trns.begin(), trns.end(), [](png_byte a) { return a != 255; }))
    png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  // Lets libpng choose among all five filters for each row, so that the reference is a strong one.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  if (compression == PngCompression::Fastest) {
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_compression_strategy(png, Z_RLE);
  } else {
    png_set_compression_level(png, compression == PngCompression::Level6 ? 6 : 9);
  }
  // libpng cuts its IDATs at this size. With 1 MiB there are few of them, so the reference isn't
  // inflated by 12 bytes of framing for every small chunk.
  png_set_compression_buffer_size(png, 1u << 20);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < r.height; ++y)
    png_write_row(png, const_cast<std::uint8_t*>(r.rows) + std::size_t{r.width} * r.bytes_per_pixel * y);
  png_write_end(png, nullptr);
  return true;
}

// Measures without keeping the file: the write callback only adds up lengths. Returns 0 when
// libpng failed, which no real PNG can measure.
std::size_t libpng_size(const Reference& r, PngCompression compression) {
  std::vector<png_color> plte;
  std::vector<png_byte> trns;
  // Splits the palette, as PNG keeps colours in PLTE and alphas in tRNS; entry i of one belongs to
  // entry i of the other.
  for (const auto& e : r.palette) {
    plte.push_back({e.r, e.g, e.b});
    trns.push_back(e.a);
  }
  std::size_t size = 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands back the pointer to size through png_get_io_ptr, so the lambda needs no capture
  // and can be a plain function pointer.
  png_set_write_fn(png, &size, [](png_structp p, png_bytep, size_t n) { *static_cast<std::size_t*>(png_get_io_ptr(p)) += n; },
                   nullptr);
  const bool written = libpng_rows(png, info, r, compression, plte, trns);
  // Runs after success and failure alike, since libpng_rows returns normally in both cases.
  png_destroy_write_struct(&png, &info);
  return written ? size : 0;
}

// Rows of flat runs, gradients, noise and clear pixels, so that bands differ.
RgbaImage mixed(std::uint32_t w, std::uint32_t h) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 4);
  std::mt19937 random(3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      // Tiles of 61 × 97 pixels, numbered 0 to 3 in turn along both axes: (0, 0) is in region 0,
      // (61, 0) in 1 and (61, 97) in 2. Region 0 has flat red, 1 a ramp, 2 random red and green, 3
      // random red and alpha.
      const std::uint32_t region = (y / 97 + x / 61) % 4;
      p[0] = region == 0 ? 200 : static_cast<std::uint8_t>(region == 1 ? x + y : random());
      p[1] = static_cast<std::uint8_t>(region == 2 ? random() : y / 3);
      p[2] = static_cast<std::uint8_t>(x * 5);
      p[3] = region == 3 ? static_cast<std::uint8_t>(random()) : 255;
    }
  return image;
}

// Pictures from one pixel to several bands (1 MiB of rows each, a few of them at 1024x768).
std::vector<std::pair<std::string, RgbaImage>> size_cases() {
  RgbaImage translucent = test::photo_picture(120, 90);
  // Alphas run 21, 49, 77 and so on, 28 apart modulo 256. They stay one above a multiple of 4, so
  // none is 0 or 255 and every pixel is truly translucent.
  for (std::size_t i = 3; i < translucent.pixels.size(); i += 4) translucent.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return {{"flat user interface", test::ui_picture(160, 120)},
          {"noisy photo", test::photo_picture(160, 120)},
          {"translucent", translucent},
          {"1x1", noisy(1, 1)},
          {"one pixel wide", mixed(1, 300)},
          {"one row", mixed(300, 1)},
          {"odd width", test::ui_picture(333, 41)},
          {"user interface in bands", test::ui_picture(1024, 768)},
          {"photo in bands", test::photo_picture(1024, 768)}};
}

TEST(PngEncode, NoFileIsLargerThanLibpngMadeIt) {
  for (const auto& [name, image] : size_cases())
    for (auto compression : {PngCompression::Fastest, PngCompression::Level6, PngCompression::Level9}) {
      SCOPED_TRACE(name + " at compression " + std::to_string(static_cast<int>(compression)));
      auto png = encode_png(image, compression);
      ASSERT_TRUE(png) << png.error();
      // The empty palette selects RGBA in libpng_rows; the reference uses the same setting as the
      // PNG under test.
      const std::size_t reference = libpng_size({image.pixels.data(), image.width, image.height, 4, {}}, compression);
      // A zero means that libpng failed; stopping here keeps that from reading as a PNG that is
      // too large.
      ASSERT_GT(reference, 0u);
      EXPECT_LE(png->size(), reference);
    }
  // Indexed: a few dozen colours, small and in bands.
  for (auto [w, h] : {std::pair{160u, 120u}, std::pair{1600u, 1400u}}) {
    SCOPED_TRACE("indexed " + std::to_string(w));
    auto indexed = exact_palette(test::ui_picture(w, h));
    ASSERT_TRUE(indexed);
    auto png = write_palette_png(w, h, indexed->palette, indexed->indices);
    ASSERT_TRUE(png) << png.error();
    // write_palette_png takes no compression setting, so it is held against libpng at level 9.
    EXPECT_LE(png->size(), libpng_size({indexed->indices.data(), w, h, 1, indexed->palette}, PngCompression::Level9));
  }
}

TEST(PngEncode, PicturesInSeveralBandsDecodeToTheirPixels) {
  // A row 7 pixels wide is 29 bytes with its filter byte, so deflate's 32 KiB window reaches back
  // over 1,100 rows. In a picture one pixel wide there is no left neighbour: Sub gives the same
  // bytes as None, and Paeth the same as Up.
  const std::vector<std::pair<std::string, RgbaImage>> cases{
      {"user interface", test::ui_picture(1024, 768)},
      {"odd width", mixed(1021, 1100)},
      {"narrow and tall: the dictionary spans many rows", mixed(7, 200000)},
      {"one pixel wide: None and Up only", mixed(1, 600000)},
      {"noise over many IDATs", random_bytes(1300, 900, false)},
      {"a full-screen picture of noise: every band stored", lcg_noise(1920, 1080)},
  };
  for (const auto& [name, image] : cases)
    for (auto compression : {PngCompression::Fastest, PngCompression::Level6, PngCompression::Level9}) {
      SCOPED_TRACE(name + " at compression " + std::to_string(static_cast<int>(compression)));
      auto png = encode_png(image, compression);
      ASSERT_TRUE(png) << png.error();
      EXPECT_EQ(test::png_colour_type(*png), 6);
      auto decoded = test::decode_png(png->data(), png->size());  // libpng checks CRCs and Adler-32
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, image.width);
      EXPECT_EQ(decoded->height, image.height);
      EXPECT_TRUE(decoded->rgba == image.pixels);
    }
  // Indexed, with translucent entries.
  std::vector<PaletteEntry> palette;
  // Every third entry takes its own index as alpha, so entry 0 is clear and entry 3 nearly so; the
  // others are opaque.
  for (int i = 0; i < 200; ++i)
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 40, static_cast<std::uint8_t>(i % 3 ? 255 : i)});
  const RgbaImage source = mixed(1700, 1300);
  std::vector<std::uint8_t> indices(std::size_t{1700} * 1300);
  // The modulo keeps each index below the palette's 200 entries; a red of 230 becomes index 30.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(source.pixels[i * 4] % 200);
  auto png = write_palette_png(1700, 1300, palette, indices);
  ASSERT_TRUE(png) << png.error();
  auto decoded = test::decode_png(png->data(), png->size());
  ASSERT_TRUE(decoded);
  // The decoder expands indices to RGBA, so pixel i is compared with the entry its index names.
  // ASSERT stops at the first mismatch instead of reporting up to 2,210,000 of them.
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const PaletteEntry& e = palette[indices[i]];
    ASSERT_EQ(PaletteEntry(decoded->rgba[i * 4], decoded->rgba[i * 4 + 1], decoded->rgba[i * 4 + 2], decoded->rgba[i * 4 + 3]), e)
        << "pixel " << i;
  }
}

// Palette indices of flat runs, ramps and noise, so that bands differ and rows pick different
// filters; `noise` makes every index of the lower half random, which deflate can only store, so
// that stored blocks follow bands that end mid-byte.
std::vector<std::uint8_t> palette_indices(std::uint32_t w, std::uint32_t h, bool noise) {
  std::vector<std::uint8_t> indices(std::size_t{w} * h);
  std::uint32_t state = 99;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Advances for every pixel, used or not, so a pixel's noise depends only on its position in
      // the buffer.
      state = state * 1103515245u + 12345u;
      const auto random = static_cast<std::uint8_t>(state >> 16);
      // Tiles of 71 × 53 pixels in three kinds: flat index 17, a ramp of x / 3 + y, and noise. The
      // ramp wraps at 256.
      const std::uint32_t region = (y / 53 + x / 71) % 3;
      indices[std::size_t{y} * w + x] =
          (noise && y >= h / 2) || region == 2 ? random : region == 0 ? std::uint8_t{17} : static_cast<std::uint8_t>(x / 3 + y);
    }
  return indices;
}

// Indexed pictures from one stream to sixteen bands, odd heights among them, with translucent
// entries: each decodes to its palette's colour at every pixel.
TEST(PngEncode, PalettePicturesDecodeToTheirColoursInAnyNumberOfBands) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool noise = false;
  };
  // The sizes lie on both sides of 512 KiB (524,288): 700 × 700 is 490,000 indices, 300001 × 2 is
  // 600,002. The band counts stand only in the names; the test checks the decoded result, so a
  // change to the banding calls for new sizes here.
  const Case cases[] = {
      {"one stream under 512 KiB", 700, 700},
      {"one stream, odd height", 333, 101},
      {"two rows in two bands", 300001, 2},
      {"three rows in three bands", 200000, 3},
      {"eight bands", 1024, 1024},
      {"eight bands, odd height", 1023, 1025},
      {"sixteen bands, odd height", 1999, 1201},
      {"noise stored in the later of eight bands, odd height", 1151, 917, true},
      {"one pixel wide in nine bands, odd height", 1, 600001},
  };
  std::vector<PaletteEntry> palette;
  // All 256 entries exist, because palette_indices may return any byte. Entries whose number
  // divides by 5 take that number as alpha.
  for (int i = 0; i < 256; ++i)
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7),
                       static_cast<std::uint8_t>(i % 5 ? 255 : i)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto indices = palette_indices(c.width, c.height, c.noise);
    auto png = write_palette_png(c.width, c.height, palette, indices);
    ASSERT_TRUE(png) << png.error();
    // Colour type 3 is indexed; the decoder's RGBA output alone wouldn't show it.
    EXPECT_EQ(test::png_colour_type(*png), 3);
    auto decoded = test::decode_png(png->data(), png->size());  // libpng checks CRCs and Adler-32
    ASSERT_TRUE(decoded);
    ASSERT_EQ(std::pair(decoded->width, decoded->height), std::pair(c.width, c.height));
    std::vector<std::uint8_t> expected(indices.size() * 4);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const PaletteEntry& e = palette[indices[i]];
      // Spells out the channel order instead of copying the entry's memory, so the check doesn't
      // depend on how PaletteEntry is laid out. The temporary array lives until the copy is done.
      std::memcpy(&expected[i * 4], std::array<std::uint8_t, 4>{e.r, e.g, e.b, e.a}.data(), 4);
    }
    EXPECT_TRUE(decoded->rgba == expected);
  }
}

TEST(PngEncode, ABufferOfTheWrongLengthIsRefused) {
  auto image = noisy(4, 4);
  // 4 × 4 pixels need 64 bytes: one too few, one too many and none. Width and height stay 4
  // throughout.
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
  // Asks for some text, not a certain one.
  EXPECT_FALSE(png.error().empty());
}

TEST(PngEncode, AWriterThatRefusesEndsTheEncoding) {
  const auto image = noisy(64, 64);
  int calls = 0;
  // Refuses the first piece. The count shows that the writer isn't called again after it has said
  // no.
  auto refused = write_png(image.pixels, 64, 64, PngCompression::Fastest, [&](std::span<const std::uint8_t>) {
    ++calls;
    return false;
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the PNG could not be written");
  EXPECT_EQ(calls, 1);
  // An exception from the writer has to come back as an ordinary error: the same sentence as for a
  // refusal, without the exception's own text.
  auto threw = write_png(image.pixels, 64, 64, PngCompression::Fastest,
                         [](std::span<const std::uint8_t>) -> bool { throw std::runtime_error("disk"); });
  ASSERT_FALSE(threw);
  EXPECT_EQ(threw.error(), "the PNG could not be written");
}

}  // namespace
}  // namespace tr::capture
