// Saving a burst as an animated GIF: delays, frame sizes, the file as ImageMagick reads it, and
// failures that leave nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_helpers.h"
#include "capture/imaging/downscale.h"
#include "capture/imaging/png_encode.h"
#include "editor/burst/burst_gif.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;

// Writes small bursts to disk as PNG frames, has them saved as GIFs and judges the outcome from
// the returned path or error, the contents of the save folder and ImageMagick's reading of the
// file. The frames are generated so that each can be told from its neighbours, and the same
// pictures later serve as the reference for the decoded GIF. The rules for delays, frame sizes and
// temporary names are also tested by themselves, without any files.
const auto kStarted = std::chrono::system_clock::time_point(std::chrono::seconds(1741356309));
constexpr const char* kGifName = "Tessarune burst 2025-03-07 at 14.05.09.gif";

// Four coloured blocks whose places move with the seed, over a gradient.
RgbaImage picture(std::uint32_t w, std::uint32_t h, int seed) {
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = out.pixels.data() + (std::size_t{y} * w + x) * 4;
      // Runs from 0 to 7: a column of 0 to 3 turned by the seed, plus 4 in the lower half. In a
      // 1000 × 500 picture with seed 1, the point (600, 300) gives (2 + 1) % 4 + 4 = 7, so red is
      // 210 and blue 80. Both stay within a byte for every block.
      const int block = (x * 4 / w + seed) % 4 + (y * 2 / h) * 4;
      px[0] = static_cast<std::uint8_t>(block * 30);
      px[1] = static_cast<std::uint8_t>(x * 255 / w);
      px[2] = static_cast<std::uint8_t>(255 - block * 25);
      px[3] = 255;
    }
  return out;
}

// Needs at least one time for each picture, as both are read by the same index.
BurstSnapshot snapshot_of(const fs::path& frames, const std::vector<RgbaImage>& pictures,
                          const std::vector<std::uint64_t>& times) {
  fs::create_directories(frames);
  BurstSnapshot out{{}, std::make_shared<const FramesFolder>(frames), kStarted};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const fs::path path = frames / ("frame" + std::to_string(i) + ".png");
    auto png = capture::encode_png(pictures[i]);
    EXPECT_TRUE(png);
    EXPECT_TRUE(write_file_atomically(path, std::span<const std::uint8_t>(*png)));
    out.frames.push_back({path, times[i]});
  }
  return out;
}

// Collects standard output by length, so zero bytes in raw pixels survive. The exit status is
// dropped; a failing command shows up as output that doesn't match.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, got);
  return out;
}

// The quotes keep the spaces in the GIF's name from splitting it into several shell arguments. A
// path with a single quote in it would break out of them.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Hidden files are listed too, so a leftover temporary file would be noticed. The order is
// unspecified, which is harmless while callers expect one entry or none.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  return out;
}

// In the first case the gaps are 20, 2980 and 400 ms: the first is raised to 50, the second cut to
// 2000, the third kept, and the last frame gets 1500.
TEST(BurstGif, DelaysFollowTheGapsWithinLimitsAndTheLastHolds) {
  struct Case {
    std::vector<std::uint64_t> times;
    std::vector<std::uint32_t> delays;
  } const cases[] = {
      {{0, 20, 3000, 3400}, {50, 2000, 400, 1500}},
      {{0, 50, 2050}, {50, 2000, 1500}},
      {{100, 100, 40}, {50, 50, 1500}},  // no gap, and a later frame taken earlier
      {{7}, {1500}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(gif_delays_ms(c.times), c.delays) << c.times.size();
}

// The longer side shrinks to 800 and the other follows, rounded: 900 × 100 gives 88.9, so 89.
// Smaller pictures are not enlarged.
TEST(BurstGif, FramesAreAtMost800PixelsOnASide) {
  struct Case {
    std::uint32_t w, h, gw, gh;
  } const cases[] = {
      {1920, 1080, 800, 450}, {900, 100, 800, 89}, {800, 800, 800, 800}, {100, 801, 100, 800},
      {3000, 2, 800, 1},      {16, 16, 16, 16},    {801, 800, 800, 799},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gif_frame_size(c.w, c.h), std::make_pair(c.gw, c.gh)) << c.w << "x" << c.h;
}

TEST(BurstGif, TemporaryNamesAreHiddenAndNeverRepeat) {
  const std::string a = gif_temporary_name("B"), b = gif_temporary_name("B");
  const std::string prefix = ".B." + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(a.starts_with(prefix) && a.ends_with(".gif.part")) << a;
  EXPECT_NE(a, b);
}

TEST(BurstGif, ImageMagickReadsTheFramesDelaysAndEndlessLoop) {
  // The file name shows local time; in UTC the start of 1741356309 seconds reads 14.05.09, as
  // kGifName expects.
  test::ScopedZone zone("UTC0");
  test::ScratchFolder scratch;
  std::vector<RgbaImage> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(picture(1000, 500, i));
  const BurstSnapshot snapshot =
      snapshot_of(scratch.path() / "frames", pictures, {0, 20, 3000, 3400});
  const fs::path save = scratch.path() / "save";

  auto gif = burst_gif_task(snapshot, {3, 1, 0, 2, 1}, save);  // sorted, repeats dropped
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(*gif, save / kGifName);
  EXPECT_EQ(entries(save), std::vector<std::string>{kGifName});

  // ImageMagick prints delays in hundredths of a second, so 50, 2000, 400 and 1500 ms read as 5,
  // 200, 40 and 150.
  EXPECT_EQ(run("identify -format '%w %h %T\\n' " + quoted(*gif)),
            "800 400 5\n800 400 200\n800 400 40\n800 400 150\n");
  // Loops forever: the Netscape extension with a repeat count of 0 (ImageMagick reports 0 for a
  // GIF without the extension too, so the bytes are looked at).
  const std::string bytes = read_whole_file(*gif).value();
  // The length of 16 is given because the text holds zero bytes, at which a plain C string would
  // end.
  EXPECT_NE(bytes.find(std::string("NETSCAPE2.0\x03\x01\x00\x00\x00", 16)), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");

  for (int i = 0; i < 4; ++i) {
    const std::string raw =
        run("convert " + quoted(*gif) + "'[" + std::to_string(i) + "]' -depth 8 rgb:-");
    ASSERT_EQ(raw.size(), 800u * 400 * 3) << i;
    const RgbaImage expected = capture::resize_triangle(pictures[i], 800, 400);
    // Mean difference per colour channel, with room for what a GIF's palette of 256 colours loses.
    // A neighbouring frame in the wrong place would be off by about 27: red by 45 on average, blue
    // by 37.5, green by nothing.
    double error = 0;
    for (std::size_t p = 0; p < 800u * 400; ++p)
      for (int c = 0; c < 3; ++c)
        error += std::abs(int(std::uint8_t(raw[p * 3 + c])) - int(expected.pixels[p * 4 + c]));
    EXPECT_LT(error / (800.0 * 400 * 3), 4.0) << "frame " << i;
  }

  // A second save of the same burst takes the next free name.
  auto again = burst_gif_task(snapshot, {0}, save);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->filename(), "Tessarune burst 2025-03-07 at 14.05.09 (2).gif");
  EXPECT_EQ(run("identify -format '%w %h %T\\n' " + quoted(*again)), "800 400 150\n");
}

TEST(BurstGif, AnIndexPastTheLastFrameIsRefused) {
  test::ScratchFolder scratch;
  const BurstSnapshot snapshot =
      snapshot_of(scratch.path() / "frames", {picture(20, 20, 0)}, {0});
  auto gif = burst_gif_task(snapshot, {1}, scratch.path() / "save");
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error(), "That frame isn't there anymore.");
}

// The empty list of indexes takes in the whole burst, so damage to the third frame must make the
// save fail.
TEST(BurstGif, FailuresLeaveNoFileBehind) {
  enum class Fault { FrameGone, FrameBroken, DiskFull };
  struct Case {
    const char* what;
    Fault fault;
    std::string failure;
  } const cases[] = {
      {"a frame file deleted", Fault::FrameGone, "These frames are gone. Take the burst again."},
      {"a frame file cut short", Fault::FrameBroken, "These frames are gone. Take the burst again."},
      {"the disk fills up", Fault::DiskFull, "The GIF couldn't be written: Write failed (disk full?)"},
  };
  for (const Case& c : cases) {
    test::ScratchFolder scratch;
    const BurstSnapshot snapshot = snapshot_of(
        scratch.path() / "frames", {picture(300, 200, 0), picture(300, 200, 1), picture(300, 200, 2)},
        {0, 500, 1000});
    const fs::path save = scratch.path() / "save";
    fs::create_directories(save);
    if (c.fault == Fault::FrameGone) fs::remove(snapshot.frames[2].path);
    // 60 bytes keep the PNG signature and header, 33 bytes together, but not the whole picture.
    if (c.fault == Fault::FrameBroken) fs::resize_file(snapshot.frames[2].path, 60);
    Result<fs::path> gif;
    {
      std::unique_ptr<test::FileSizeLimit> limit;
      // Set only after the frames are on disk, so the limit of 4096 bytes meets the GIF and not
      // the PNG files.
      if (c.fault == Fault::DiskFull) limit = std::make_unique<test::FileSizeLimit>(4096);
      gif = burst_gif_task(snapshot, {}, save);
    }
    ASSERT_FALSE(gif) << c.what;
    EXPECT_EQ(gif.error(), c.failure) << c.what;
    EXPECT_EQ(entries(save), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
}  // namespace tr::editor::burst
