// Adding captures to Recent captures: the thumbnail's size and pixels, the record and files an
// add leaves, the limits applied after the save (and not after a failed one), and adds running
// at once.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/imaging/png_encode.h"
#include "library/history.h"
#include "library/history_add.h"
#include "support/fake_app.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace tr::library {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::ScratchFolder;
using test::write_text;

// The bytes run 0, 7, 14, 21 for the first pixel and 29, 36, 43, 50 for the second, wrapping at
// 256. Neighbours differ, and alpha varies along with the colours.
RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
  return image;
}

// Returns the path so that a test can write and name a file in one expression. EXPECT is used
// because ASSERT needs a function returning void.
fs::path write_png(const fs::path& path, const RgbaImage& image) {
  auto png = capture::encode_png(image);
  EXPECT_TRUE(png);
  write_text(path, std::string(png->begin(), png->end()));
  return path;
}

struct WebpSize {
  // 0 × 0 stands for bytes that aren't WebP.
  int width = 0, height = 0;
};

// WebPGetInfo reads only the header, which is enough for the size. On failure a fresh value is
// returned, whatever the call left in size.
WebpSize webp_size(const std::string& bytes) {
  WebpSize size;
  if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &size.width,
                   &size.height))
    return {};
  return size;
}

TEST(Thumbnails, AreAtMost400WideNeverEnlargedAndFitWebp) {
  struct Case {
    std::uint32_t w, h;
    ThumbSize thumb;
  };
  // The width is held to 400 first and the height follows, rounded down: 10 × 400 ÷ 401 = 9.97
  // gives 9. If the height is then above 16383, WebP's limit, both sides shrink: 200 × 16383 ÷
  // 20000 = 163.8 gives 163. No side falls below 1, not even for an empty picture.
  const std::vector<Case> cases = {
      {300, 100, {300, 100}},      // never enlarged
      {4000, 3000, {400, 300}},
      {1000, 1, {400, 1}},         // 400 × 1 ÷ 1000 is 0, raised to 1
      {400, 16383, {400, 16383}},  // just fits WebP
      {401, 10, {400, 9}},
      {200, 20000, {163, 16383}},  // a tall scrolling capture: both sides shrink to fit WebP
      {400, 20000, {327, 16383}},
      {1, 100000, {1, 16383}},
      {0, 0, {1, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(thumbnail_size(c.w, c.h), c.thumb) << c.w << "x" << c.h;
}

TEST(Thumbnails, EncodeAsLosslessWebpOfThatSize) {
  // One size for each path: kept as it is, height raised to 1, and both sides shrunk to WebP's
  // limit.
  for (auto [w, h] : {std::pair{30u, 20u}, std::pair{1000u, 1u}, std::pair{200u, 20000u}}) {
    auto thumb = make_thumbnail(picture(w, h));
    ASSERT_TRUE(thumb) << thumb.error();
    const auto expected = thumbnail_size(w, h);
    const auto got = webp_size(std::string(thumb->begin(), thumb->end()));
    EXPECT_EQ(got.width, int(expected.width)) << w << "x" << h;
    EXPECT_EQ(got.height, int(expected.height)) << w << "x" << h;
  }
}

TEST(Thumbnails, EachPixelIsTheMeanOfTheColumnsItCovers) {
  // Black and white columns halve to grey; a nearest-pixel reduction would give one of them.
  RgbaImage stripes{800, 2, std::vector<std::uint8_t>(800 * 2 * 4, 255)};
  // Blackens the even columns and leaves alpha at 255, so the thumbnail has to stay opaque.
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 800; x += 2)
      for (int c = 0; c < 3; ++c) stripes.pixels[(y * 800 + x) * 4 + c] = 0;
  auto thumb = make_thumbnail(stripes);
  ASSERT_TRUE(thumb);
  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(thumb->data(), thumb->size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 1);
  // The first, a middle and the last column: a mean taken over the wrong columns often shows only
  // at the edges.
  for (int x : {0, 199, 399}) {
    // The exact mean is 127.5, so 127 and 128 both pass, whichever way the encoder rounds.
    EXPECT_NEAR(rgba[x * 4], 127.5, 1.0) << x;
    EXPECT_EQ(rgba[x * 4 + 3], 255) << x;
  }
  // The decoder allocated the pixels, and they have to go back through libwebp.
  WebPFree(rgba);
}

TEST(AddToHistory, KeepsTheFileItsThumbnailAndItsRecord) {
  ScratchFolder scratch;
  // Neither "data" nor "history" exists yet; the add has to create both.
  const fs::path folder = scratch.path() / "data" / "history";
  const fs::path file = write_png(scratch.path() / "drag.png", picture(30, 20));
  auto added = add_capture_file(folder, file, 1.5f, 1700000000123);
  ASSERT_TRUE(added) << history_error_text(added.error());
  const Capture& c = *added;
  EXPECT_EQ(c.id.size(), 22u);
  EXPECT_TRUE(valid_capture_id(c.id));
  EXPECT_EQ(c.key.size(), 43u);
  EXPECT_EQ(c.created_at, 1700000000123);
  EXPECT_FALSE(c.edited_at);
  EXPECT_EQ(c.device, "Tessarune on Linux");
  EXPECT_EQ(c.width, 30u);
  EXPECT_EQ(c.height, 20u);
  EXPECT_EQ(c.scale, 1.5f);
  EXPECT_EQ(c.format, "png");
  EXPECT_EQ(c.title, "");
  EXPECT_TRUE(c.sync);
  EXPECT_TRUE(c.other.empty());

  const std::string image = read_text(folder / "images" / (c.id + ".png"));
  const std::string thumb = read_text(folder / "thumbs" / (c.id + ".webp"));
  EXPECT_EQ(image, read_text(file)) << "copied byte for byte";
  EXPECT_EQ(webp_size(thumb).width, 30);
  // The record counts picture and thumbnail together, which is what the size limit adds up.
  EXPECT_EQ(c.bytes, image.size() + thumb.size());
  const auto index = load_history_index(folder);
  ASSERT_EQ(index.size(), 1u);
  // What was returned and what was read back from disk must agree in every field.
  EXPECT_EQ(index[0], c);
  // The exact set of names, so a temporary file left behind by the save fails the test.
  EXPECT_EQ(test::names_in(folder), (std::set<std::string>{"images", "index.json", "thumbs"}));
}

TEST(AddToHistory, AFileThatIsNoPictureAddsNothing) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "history";
  write_text(scratch.path() / "broken.png", "not a picture");
  // A file that can't be decoded and one that isn't there are the same kind of error to the
  // caller.
  for (const fs::path& file : {scratch.path() / "broken.png", scratch.path() / "missing.png"}) {
    auto added = add_capture_file(folder, file, 1.0f, 1);
    ASSERT_FALSE(added) << file;
    EXPECT_EQ(added.error().kind, HistoryError::Kind::Image) << file;
    EXPECT_FALSE(added.error().detail.empty());
    EXPECT_FALSE(fs::exists(folder)) << "nothing is written before the picture reads";
  }
}

// A folder with `count` records, newest first, each with its image and thumbnail files.
std::vector<std::string> fill(const fs::path& folder, int count, std::uint64_t bytes = 100) {
  fs::create_directories(folder / "images");
  fs::create_directories(folder / "thumbs");
  std::vector<Capture> list;
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    Capture c;
    char id[32];
    // "old" and 19 digits make 22 characters, the length of a real id, so the path functions
    // accept it. The number is also the record's place in the list.
    std::snprintf(id, sizeof id, "old%019d", i);
    c.id = id;
    // Falls by one with each record, so the list is already newest first, and adds made at 2000000
    // are newer than all of it.
    c.created_at = 1000000 - i;
    c.device = "Tessarune on Linux";
    c.bytes = bytes;
    c.key = std::string(43, 'k');
    // The files hold only a few bytes, whatever c.bytes says: the limits go by the record, so a
    // test can claim 600 MB without writing it.
    write_text(*history_image_path(folder, c.id), "png");
    write_text(*history_thumb_path(folder, c.id), "webp");
    list.push_back(c);
    out.push_back(c.id);
  }
  EXPECT_TRUE(save_history_index(folder, list));
  return out;
}

// True only while both files exist, so a half-deleted capture counts as gone.
bool files_of(const fs::path& folder, const std::string& id) {
  return fs::exists(*history_image_path(folder, id)) && fs::exists(*history_thumb_path(folder, id));
}

TEST(AddToHistory, The201stCaptureDropsTheOldestAndItsFiles) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "history";
  // old[0] is the newest and old[199] the oldest, the one that has to make room.
  const auto old = fill(folder, 200);
  const fs::path file = write_png(scratch.path() / "drag.png", picture(8, 8));
  auto added = add_capture_file(folder, file, 1.0f, 2000000);
  ASSERT_TRUE(added);
  const auto index = load_history_index(folder);
  ASSERT_EQ(index.size(), 200u);
  EXPECT_EQ(index.front().id, added->id);
  // The new capture and old[0] to old[198] make 200 again; only old[199] is gone.
  EXPECT_EQ(index.back().id, old[198]);
  EXPECT_FALSE(fs::exists(*history_image_path(folder, old[199])));
  EXPECT_FALSE(fs::exists(*history_thumb_path(folder, old[199])));
  EXPECT_TRUE(files_of(folder, old[198]));
  EXPECT_TRUE(files_of(folder, added->id));
}

TEST(AddToHistory, AFailedSaveDeletesNoDroppedFilesAndKeepsTheOldIndex) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "history";
  const auto old = fill(folder, 200);
  const std::string before = read_text(folder / "index.json");
  const fs::path file = write_png(scratch.path() / "drag.png", picture(8, 8));
  // Declared outside the block so that the result outlives the file size limit, which ends with
  // the block.
  tl::expected<Capture, HistoryError> added;
  {
    // The small image and thumbnail still fit; the index of 200 records doesn't.
    test::FileSizeLimit limit(8192);
    // Ids and keys alone are 200 × (22 + 43) = 13,000 bytes, above the limit of 8192, so it is the
    // index that fails to save, after the capture's own files are written.
    added = add_capture_file(folder, file, 1.0f, 2000000);
  }
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, HistoryError::Kind::Io);
  // Byte for byte the old index: a failed save must not leave it cut short. It still lists
  // old[199], so deleting that capture's files before the save had succeeded would leave a record
  // without a picture.
  EXPECT_EQ(read_text(folder / "index.json"), before);
  EXPECT_TRUE(files_of(folder, old[199])) << "the oldest keeps its files while it is listed";
  // The new capture's files stay behind, unlisted.
  EXPECT_EQ(test::names_in(folder / "images").size(), 201u);
  EXPECT_EQ(test::names_in(folder / "thumbs").size(), 201u);
}

TEST(AddToHistory, ATooLargeCaptureIsKeptWhileNewestAndDroppedByTheNextAdd) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "history";
  const auto big = fill(folder, 1, 600000000);
  // Alone it is the newest, and the newest is kept whatever its size.
  EXPECT_TRUE(history_overflow(load_history_index(folder)).empty());
  const fs::path file = write_png(scratch.path() / "drag.png", picture(8, 8));
  auto added = add_capture_file(folder, file, 1.0f, 2000000);
  ASSERT_TRUE(added);
  const auto index = load_history_index(folder);
  // Once a newer capture exists, the large one is over the limit and goes, files included.
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].id, added->id);
  EXPECT_FALSE(fs::exists(*history_image_path(folder, big[0])));
  EXPECT_FALSE(fs::exists(*history_thumb_path(folder, big[0])));
}

TEST(AddToHistory, AddsAtOnceLoseNoRecord) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "history";
  constexpr int kThreads = 8, kEach = 4;
  std::vector<fs::path> files;
  // Each thread has its own width, 20 to 27, so a record can be traced to the thread that added
  // it.
  for (int t = 0; t < kThreads; ++t)
    files.push_back(write_png(scratch.path() / ("drag" + std::to_string(t) + ".png"),
                              picture(20 + t, 10)));
  // Threads only count failures here; the checks run on the main thread after the joins.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // All threads use the times 1000 to 1003, so ids have to differ even for captures made at
      // the same moment.
      for (int i = 0; i < kEach; ++i)
        if (!add_capture_file(folder, files[t], 1.0f, 1000 + i)) ++failures;
    });
  // The threads hold references to files, folder and failures, so they have to end before anything
  // is read or destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  const auto index = load_history_index(folder);
  // 8 × 4 = 32 records. Two adds that both read the index before either saved it would lose one.
  ASSERT_EQ(index.size(), std::size_t{kThreads * kEach});
  std::set<std::string> ids;
  // A multiset, as each width is expected four times; a set would hide a lost record.
  std::multiset<std::uint32_t> widths;
  for (const auto& c : index) {
    ids.insert(c.id);
    widths.insert(c.width);
    EXPECT_TRUE(files_of(folder, c.id)) << c.id;
  }
  EXPECT_EQ(ids.size(), index.size());
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(widths.count(20 + t), std::size_t{kEach});
}

TEST(AddToHistory, AStartedAddCanBeWaitedFor) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "history";
  const fs::path file = write_png(scratch.path() / "drag.png", picture(5, 5));
  test::FakeApp app;
  // The same file three times: adds aren't merged, so each call leaves a record of its own.
  for (int i = 0; i < 3; ++i) start_history_add(app, HistoryJob{nullptr, folder, file, 2.0f});
  // The adds run in the background, and the index is complete only after this returns true.
  // Without the wait, the load below could find fewer than three records.
  ASSERT_TRUE(wait_for_history_adds(std::chrono::seconds(30)));
  const auto index = load_history_index(folder);
  ASSERT_EQ(index.size(), 3u);
  for (const auto& c : index) EXPECT_EQ(c.scale, 2.0f);
}

}  // namespace
}  // namespace tr::library
