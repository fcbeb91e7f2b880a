// Kept captures read back: PNG bytes of every colour layout decoded to RGBA, the memory limit,
// the sentences of files that are gone or broken, and the texts of Recent captures failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <fstream>

#include "capture/imaging/png_encode.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/kept_image.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;

// Makes PNG bytes in memory or in a temporary folder, reads them back through the kept image
// functions and compares pixels or error texts. Good pictures come from the program's own
// encoders, while png_header builds by hand a file that claims a size without holding any image
// data. That lets the memory limit be tested with a few bytes instead of hundreds of megabytes.
RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 13 + i / 7);
  return image;
}

// The CRC-32 that PNG uses, worked out bit by bit from the low end, starting from all ones and
// inverted at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask: 1 gives all ones and applies the polynomial,
    // 0 gives zero and leaves just the shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG signature and a well-formed IHDR for an RGBA picture of that size, and nothing more:
// enough for a decoder to learn the size.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> s));
  // Eight bits per channel, colour type 6 for RGBA, and zeros for compression, filter and
  // interlace. With two sides of four bytes this makes the 13 bytes announced as the length.
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // The checksum covers the chunk's type and data but not its length, which is why the chunk is
  // built apart from the output.
  const std::uint32_t crc = crc32(chunk.data(), chunk.size());
  out.insert(out.end(), chunk.begin(), chunk.end());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/tessarune-kept-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its path is returned.
    std::ofstream(path / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path / name;
  }
};

TEST(DecodeKeptBytes, AnRgbaPngComesBackPixelForPixel) {
  const auto original = picture(37, 23);
  auto png = png_bytes(original);
  ASSERT_TRUE(png);
  auto decoded = decode_kept_bytes(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 37u);
  EXPECT_EQ(decoded->height, 23u);
  EXPECT_EQ(decoded->pixels, original.pixels);
}

TEST(DecodeKeptBytes, APalettePngBecomesRgba) {
  // Two colours, the second half transparent.
  const std::vector<capture::PaletteEntry> palette = {{10, 20, 30, 255}, {200, 100, 50, 0}};
  // Two rows of three: 0, 1, 1 and then 0, 0, 1. In the result the transparent entry keeps its
  // colour 200, 100, 50 with alpha 0.
  const std::vector<std::uint8_t> indices = {0, 1, 1, 0, 0, 1};
  auto png = capture::write_palette_png(3, 2, palette, indices);
  ASSERT_TRUE(png) << png.error();
  auto decoded = decode_kept_bytes(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->pixels.size(), 3u * 2 * 4);
  const std::vector<std::uint8_t> expected = {10, 20, 30, 255, 200, 100, 50, 0, 200, 100, 50, 0,
                                              10, 20, 30, 255, 10, 20, 30, 255, 200, 100, 50, 0};
  EXPECT_EQ(decoded->pixels, expected);
}

TEST(DecodeKeptBytes, RefusesWhatIsNoPictureOrTooLargeToHold) {
  auto header_only = png_header(4, 4);
  auto cut = png_bytes(picture(20, 20));
  ASSERT_TRUE(cut);
  // The signature and size survive the cut, so the refusal has to come from the image data that is
  // missing.
  cut->resize(cut->size() / 2);
  // 16384 × 8193 RGBA needs 64 KiB more than 512 MiB; refused before any memory is taken.
  // A very wide picture within the limit is not refused for its width.
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bad = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"no image data", header_only},
      {"cut in half", *cut},
      {"over 512 MiB", png_header(16384, 8193)},
      {"over 512 MiB and wide", png_header(4000000, 40)},
  };
  for (const auto& [name, bytes] : bad) {
    auto decoded = decode_kept_bytes(bytes);
    ASSERT_FALSE(decoded) << name;
    EXPECT_FALSE(decoded.error().empty()) << name;
  }
  // The text is checked as well, because a header without image data would be refused in any case.
  // 4000000 × 40 × 4 is 640,000,000 bytes, also over the limit of 536,870,912.
  EXPECT_NE(decode_kept_bytes(png_header(16384, 8193)).error().find("too large"), std::string::npos);
  // Two million pixels in one row need 8,000,000 bytes, so the limit has to go by the bytes and
  // not by the longer side.
  auto wide = decode_kept_bytes(png_header(2000000, 1));
  ASSERT_FALSE(wide);  // no image data, but not refused for its size
  EXPECT_EQ(wide.error().find("too large"), std::string::npos) << wide.error();
}

TEST(LoadKeptImage, ReadsTheFileOrAnswersThatItIsNotKeptAnymore) {
  TempDir dir;
  const auto original = picture(8, 5);
  auto png = png_bytes(original);
  ASSERT_TRUE(png);
  const fs::path good = dir.write("good.png", *png);
  auto loaded = kept_file_task(good);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->pixels, original.pixels);

  const fs::path broken = dir.write("broken.png", {1, 2, 3});
  fs::create_directories(dir.path / "a-folder.png");
  // A missing file, one that can't be decoded and a folder in its place share one sentence, so the
  // user doesn't see the underlying reason.
  for (const fs::path& path : {dir.path / "missing.png", broken, dir.path / "a-folder.png"}) {
    auto answer = load_kept_image(path);
    ASSERT_FALSE(answer) << path;
    EXPECT_EQ(answer.error(), "The last screenshot isn't kept anymore. Take a new one.");
  }
}

TEST(KeepErrorMessage, WordsEachKind) {
  using Kind = library::HistoryError::Kind;
  EXPECT_EQ(keep_error_message({Kind::Io, "No space left on device"}),
            "Couldn't keep the screenshot in Recent captures (No space left on device).");
  EXPECT_EQ(keep_error_message({Kind::Image, "bad CRC"}),
            "Couldn't keep the screenshot in Recent captures (bad CRC).");
  // With no detail the brackets are left out altogether instead of standing empty.
  EXPECT_EQ(keep_error_message({Kind::NotKept, ""}),
            "Couldn't keep the screenshot in Recent captures.");
  EXPECT_EQ(keep_error_message({Kind::Gone, ""}),
            "That screenshot isn't in Recent captures anymore. It may have been cleared.");
}

}  // namespace
}  // namespace tr::delivery
