// The burst's frame writer: file names, thumbnails, the bounded channel, frames that cannot be
// written, and frames still queued when the capture ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/file_helpers.h"
#include "editor/burst/frame_writer.h"
#include "support/eventually.h"
#include "support/png_decode.h"
#include "support/test_support.h"

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;

// A picture whose pixels tell the frame apart: every byte from the seed and the position.
RgbaImage frame(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  // Alpha is always 255. Other bytes are seed * 31 + pixel * 7 + channel, cut to 8 bits: with seed
  // 1, byte 5 is pixel 1, channel 1, so 31 + 7 + 1 = 39. As 31 is odd, two different seeds never
  // give the same picture.
  for (std::size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed * 31 + i / 4 * 7 + i % 4);
  return out;
}

// Empty both when the file can't be read and when it doesn't decode, so one check in a test covers
// the two.
std::optional<test::DecodedPng> read_png(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::nullopt;
  return test::decode_png(*bytes);
}

TEST(FrameWriter, FileNamesHaveThreeDigitsFromOne) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "001.png"}, {6, "007.png"}, {98, "099.png"}, {299, "300.png"}, {999, "1000.png"}};
  for (const auto& [index, name] : cases) EXPECT_EQ(frame_file_name(index), name) << index;
}

TEST(FrameWriter, ThumbnailsAreAtMost360Wide) {
  // Only the width is limited, and small pictures are not enlarged. The height follows in
  // proportion: 200 * 360 / 361 is 199.4 and gives 199, 1080 * 360 / 1920 is 202.5 and gives 202.
  // For 2000x3 it would be 0.54, but a thumbnail keeps at least one row.
  struct Case {
    std::uint32_t w, h, tw, th;
  } const cases[] = {
      {360, 200, 360, 200}, {361, 200, 360, 199}, {2000, 3, 360, 1},
      {1920, 1080, 360, 202}, {100, 900, 100, 900}, {16, 16, 16, 16},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;

  // Both temporaries live until the end of the full expression, so the pointer is still good
  // inside decode_png. The size comes from a second thumbnail of the same picture.
  const auto png = test::decode_png(frame_thumbnail(frame(720, 10, 1)).data(),
                                    frame_thumbnail(frame(720, 10, 1)).size());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 360u);
  EXPECT_EQ(png->height, 5u);
}

TEST(FrameWriter, WritesEveryFrameInOrderWithItsThumbnailAndTime) {
  test::ScratchFolder folder;
  FrameWriter writer(folder.path());
  for (std::uint64_t i = 0; i < 3; ++i)
    ASSERT_TRUE(writer.send(FrameMessage{frame(400, 30, std::uint8_t(i)), i, 100 * i + 7}));
  // The results are available only from finish(), after the frames already sent have been handled.
  const WrittenFrames written = writer.finish();
  EXPECT_FALSE(written.first_failure);
  ASSERT_EQ(written.frames.size(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) {
    const BurstFrame& f = written.frames[i];
    EXPECT_EQ(f.path, folder.path() / frame_file_name(i));
    EXPECT_EQ(f.ms, 100 * i + 7);
    const auto png = read_png(f.path);
    ASSERT_TRUE(png) << f.path;
    EXPECT_EQ(png->width, 400u);
    // PNG is lossless, so the pixels must match exactly. This also shows that each frame landed in
    // its own file, since the seeds differ.
    EXPECT_EQ(png->rgba, frame(400, 30, std::uint8_t(i)).pixels) << i;
    const auto thumb = test::decode_png(f.thumbnail.data(), f.thumbnail.size());
    ASSERT_TRUE(thumb) << i;
    EXPECT_EQ(std::make_pair(thumb->width, thumb->height), std::make_pair(360u, 27u));
  }
  // Nothing but the frames: no temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST(FrameWriter, AFrameThatCannotBeWrittenIsSkippedAndItsFailureKept) {
  test::ScratchFolder folder;
  // A folder where frames 2 and 3 go: their files cannot be put in place.
  fs::create_directories(folder.path() / "002.png" / "inside");
  fs::create_directories(folder.path() / "003.png" / "inside");
  FrameWriter writer(folder.path());
  // Every send succeeds, also for the two frames that can't be written: a send only hands the
  // frame over, and the failure shows up in finish().
  for (std::uint64_t i = 0; i < 4; ++i)
    ASSERT_TRUE(writer.send(FrameMessage{frame(20, 20, std::uint8_t(i)), i, i * 10}));
  const WrittenFrames written = writer.finish();
  ASSERT_EQ(written.frames.size(), 2u);
  EXPECT_EQ(written.frames[0].path.filename(), "001.png");
  EXPECT_EQ(written.frames[1].path.filename(), "004.png");
  // A skipped frame leaves no gap in the list, but the ones after it keep their own number and
  // time: the fourth frame comes second, still with 3 * 10 = 30 ms.
  EXPECT_EQ(written.frames[1].ms, 30u);
  ASSERT_TRUE(written.first_failure);
  EXPECT_NE(written.first_failure->find("002.png"), std::string::npos) << *written.first_failure;
  // Both frames failed, and only the text of the first failure is kept.
  EXPECT_EQ(written.first_failure->find("003.png"), std::string::npos) << *written.first_failure;
}

TEST(FrameWriter, AFrameTheEncoderRefusesIsSkippedWithTheEncodersText) {
  test::ScratchFolder folder;
  FrameWriter writer(folder.path());
  RgbaImage broken = frame(10, 10, 0);
  // A 10x10 picture needs 10 * 10 * 4 = 400 bytes; this one has 10.
  broken.pixels.resize(10);  // pixels and size disagree
  ASSERT_TRUE(writer.send(FrameMessage{broken, 0, 0}));
  ASSERT_TRUE(writer.send(FrameMessage{frame(10, 10, 1), 1, 5}));
  const WrittenFrames written = writer.finish();
  ASSERT_EQ(written.frames.size(), 1u);
  EXPECT_EQ(written.frames[0].path.filename(), "002.png");
  EXPECT_EQ(written.first_failure, "Invalid buffer length");
  EXPECT_FALSE(fs::exists(folder.path() / "001.png"));
}

TEST(FrameWriter, FramesQueuedAtTheCloseAreAllWritten) {
  test::ScratchFolder folder;
  FrameChannel channel;
  // Nobody receives yet, so the ten frames have to fit into the channel's twelve places; a
  // thirteenth send would wait forever here.
  for (std::uint64_t i = 0; i < 10; ++i)
    ASSERT_TRUE(channel.send(FrameMessage{frame(64, 64, std::uint8_t(i)), i, i}));
  channel.close();  // the capture ends before the writer has taken any
  EXPECT_FALSE(channel.send(FrameMessage{frame(8, 8, 0), 10, 10}));
  // Runs on the test's own thread and returns because the channel is closed and, in the end,
  // empty. Closing refuses new frames but keeps the queued ones.
  const WrittenFrames written = run_frame_writer(channel, folder.path());
  ASSERT_EQ(written.frames.size(), 10u);
  for (std::uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(written.frames[i].path.filename(), frame_file_name(i));
    const auto png = read_png(written.frames[i].path);
    ASSERT_TRUE(png) << i;
    EXPECT_EQ(png->rgba, frame(64, 64, std::uint8_t(i)).pixels) << i;
  }
}

TEST(FrameWriter, NoFrameSentGivesAnEmptyList) {
  test::ScratchFolder folder;
  FrameWriter writer(folder.path());
  const WrittenFrames written = writer.finish();
  EXPECT_TRUE(written.frames.empty());
  EXPECT_FALSE(written.first_failure);
}

TEST(FrameChannel, ASendWaitsWhileTwelveFramesAreQueued) {
  FrameChannel channel;
  // Empty pictures will do, since nothing encodes them here.
  for (std::uint64_t i = 0; i < kFrameChannelPlaces; ++i)
    ASSERT_TRUE(channel.send(FrameMessage{{}, i, 0}));
  // Atomic because the sender writes it while this thread reads it.
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(channel.send(FrameMessage{{}, 12, 0}));
    sent = true;
  });
  // The thirteenth send is still waiting after the sender has had ample time to run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(sent);
  EXPECT_EQ(channel.queued(), 12u);
  // Receiving takes the oldest frame and frees one place, which lets the waiting send through.
  auto first = channel.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0u);
  EXPECT_TRUE(test::eventually([&] { return sent.load(); }));
  sender.join();
  // Twelve again: one frame was taken out and the thirteenth moved in.
  EXPECT_EQ(channel.queued(), 12u);
}

TEST(FrameChannel, ASenderIsReleasedWhenTheWriterGoes) {
  FrameChannel channel(1);
  ASSERT_TRUE(channel.send(FrameMessage{{}, 0, 0}));
  std::atomic<int> answer{-1};
  std::thread sender([&] { answer = channel.send(FrameMessage{{}, 1, 0}) ? 1 : 0; });
  // The sender may already be waiting or may not have called send yet. Both orders must end in a
  // refusal, so the test needs no pause; a sender left waiting would hang the join.
  channel.stop_receiving();
  sender.join();
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(channel.send(FrameMessage{{}, 2, 0}));
}

}  // namespace
}  // namespace tr::editor::burst
