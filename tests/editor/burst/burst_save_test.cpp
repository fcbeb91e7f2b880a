// Saving a burst's frames into a folder: names, the order of the picked frames, the free folder
// names, and the failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/file_helpers.h"
#include "editor/burst/burst_save.h"
#include "editor/burst/saved_to.h"
#include "support/test_support.h"

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;

// 2025-03-07 14:05:09 UTC.
const auto kStarted = std::chrono::system_clock::time_point(std::chrono::seconds(1741356309));
// The folder name for kStarted read as UTC, so a test that compares with it sets the zone to UTC0
// first.
constexpr const char* kBurstName = "Tessarune burst 2025-03-07 at 14.05.09";

// A snapshot of `count` frame files holding their own number as text, at 500 ms apart.
BurstSnapshot snapshot_in(const fs::path& frames, std::size_t count) {
  fs::create_directories(frames);
  // The snapshot is one holder of the frames folder, which is removed with its last holder, so the
  // frame files stay for as long as a test keeps the snapshot.
  BurstSnapshot out{{}, std::make_shared<const FramesFolder>(frames), kStarted};
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path path = frames / ("00" + std::to_string(i + 1) + ".png");
    std::ofstream(path) << "frame " << i + 1;
    // Times run 40, 540, 1040 and so on; the extra 40 ms rounds away in the names, so the second
    // frame is "at 0.5 s".
    out.frames.push_back({path, 500 * i + 40});
  }
  return out;
}

// A set, because a directory is listed in no particular order. The iterator throws when the folder
// is missing, which fails the calling test.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename());
  return out;
}

TEST(BurstSave, FrameAndFolderNames) {
  // Numbers are padded to three digits and may grow past that. Seconds are rounded to one decimal:
  // 59960 ms is 59.96 and becomes 60.0, 1849 ms becomes 1.8. 150 ms gives 0.1, since 0.15 as a
  // double lies just below the half.
  const std::tuple<std::size_t, std::uint64_t, const char*> frames[] = {
      {1, 40, "Frame 001 at 0.0 s.png"},     {5, 2500, "Frame 005 at 2.5 s.png"},
      {12, 5500, "Frame 012 at 5.5 s.png"},  {300, 59960, "Frame 300 at 60.0 s.png"},
      {1000, 1849, "Frame 1000 at 1.8 s.png"}, {2, 150, "Frame 002 at 0.1 s.png"},
  };
  for (const auto& [number, ms, name] : frames) EXPECT_EQ(saved_frame_name(number, ms), name);

  test::ScopedZone zone("UTC0");
  EXPECT_EQ(burst_folder_name(kStarted), kBurstName);
  // In a POSIX zone text a minus sign means east of Greenwich, so CET-1 is one hour ahead of UTC
  // and 14:05:09 reads 15.05.09.
  test::ScopedZone later("CET-1");
  EXPECT_EQ(burst_folder_name(kStarted), "Tessarune burst 2025-03-07 at 15.05.09");
}

TEST(BurstSave, AnEmptyListCopiesEveryFrameAndANamedOneKeepsItsOrder) {
  test::ScopedZone zone("UTC0");
  test::ScratchFolder scratch;
  const BurstSnapshot snapshot = snapshot_in(scratch.path() / "frames", 5);
  const fs::path save = scratch.path() / "Pictures" / "Tessarune";  // made when missing

  auto all = burst_save_task(snapshot, {}, save);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(*all, save / kBurstName);
  EXPECT_EQ(names_in(*all),
            (std::set<std::string>{"Frame 001 at 0.0 s.png", "Frame 002 at 0.5 s.png",
                                   "Frame 003 at 1.0 s.png", "Frame 004 at 1.5 s.png",
                                   "Frame 005 at 2.0 s.png"}));
  EXPECT_EQ(read_whole_file(*all / "Frame 004 at 1.5 s.png").value(), "frame 4");

  // Indexes count from 0 while names count from 1: 4 and 2 give Frame 005 and Frame 003. A name
  // carries the frame's number in the burst, not its place in this list, and the repeated 2 adds
  // no further file.
  auto picked = burst_save_task(snapshot, {4, 2, 2}, save);
  ASSERT_TRUE(picked) << picked.error();
  // The same start time gives the same base name, so a taken name gets (2) and the next save (3),
  // each in a folder of its own.
  EXPECT_EQ(*picked, save / (std::string(kBurstName) + " (2)"));
  EXPECT_EQ(names_in(*picked),
            (std::set<std::string>{"Frame 005 at 2.0 s.png", "Frame 003 at 1.0 s.png"}));
  EXPECT_EQ(read_whole_file(*picked / "Frame 003 at 1.0 s.png").value(), "frame 3");

  auto third = burst_save_task(snapshot, {0}, save);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, save / (std::string(kBurstName) + " (3)"));
  EXPECT_EQ(names_in(save).size(), 3u);
}

TEST(BurstSave, AnIndexPastTheLastFrameCreatesNothing) {
  test::ScratchFolder scratch;
  const BurstSnapshot snapshot = snapshot_in(scratch.path() / "frames", 3);
  const fs::path save = scratch.path() / "save";
  // Index 3 is one past the end of three frames. Index 0 is good, yet not even the save folder
  // appears, so the whole list has to be checked before anything is made.
  auto saved = burst_save_task(snapshot, {0, 3}, save);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "That frame isn't there anymore.");
  EXPECT_FALSE(fs::exists(save));
}

TEST(BurstSave, AMissingFrameFileStopsTheCopiesAndLeavesTheFolder) {
  test::ScopedZone zone("UTC0");
  test::ScratchFolder scratch;
  const BurstSnapshot snapshot = snapshot_in(scratch.path() / "frames", 3);
  fs::remove(snapshot.frames[1].path);
  const fs::path save = scratch.path() / "save";
  auto saved = burst_save_task(snapshot, {}, save);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Couldn't save: No such file or directory (" +
                               snapshot.frames[1].path.string() +
                               "). Choose another folder in Settings › Output.");
  // Frame 1 was copied before the failure and is not taken back; frame 3 is not copied, although
  // its file is there.
  EXPECT_EQ(names_in(save / kBurstName), std::set<std::string>{"Frame 001 at 0.0 s.png"});
}

TEST(BurstSave, ASaveFolderThatCannotBeMadeIsNamed) {
  test::ScratchFolder scratch;
  const BurstSnapshot snapshot = snapshot_in(scratch.path() / "frames", 1);
  std::ofstream(scratch.path() / "file") << "x";
  // A plain file stands where a parent folder is needed, so the folder can't be made; the message
  // then names the save folder, not a frame.
  const fs::path save = scratch.path() / "file" / "sub";
  auto saved = burst_save_task(snapshot, {}, save);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Couldn't save: " + save.string() +
                               " (Not a directory). Choose another folder in Settings › Output.");
}

TEST(BurstSave, SnapshotAndRememberFollowTheStoredBurst) {
  Bursting bursting;
  auto none = burst_snapshot(bursting);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "These frames are gone. Take the burst again.");
  remember_burst_save(bursting, "/nowhere");  // nothing stored: nothing happens

  test::ScratchFolder scratch;
  auto folder = std::make_shared<const FramesFolder>(scratch.path() / "f");
  {
    // The first * reaches the guard, the second the optional burst behind it. The block lets the
    // guard go before burst_snapshot needs the same state.
    auto stored = bursting.stored.lock();
    ASSERT_TRUE(stored);
    **stored = StoredBurst{{BurstFrame{"/f/001.png", {1, 2}, 0}, BurstFrame{"/f/002.png", {}, 600}},
                           std::nullopt, folder, kStarted, 10, 10};
  }
  auto snapshot = burst_snapshot(bursting);
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->frames.size(), 2u);
  EXPECT_EQ(snapshot->frames[1].path, "/f/002.png");
  EXPECT_EQ(snapshot->frames[1].ms, 600u);
  EXPECT_EQ(snapshot->folder, folder);  // one more holder of the frames folder
  EXPECT_EQ(snapshot->started, kStarted);

  remember_burst_save(bursting, "/saved/one");
  remember_burst_save(bursting, "/saved/two");
  auto stored = bursting.stored.lock();
  ASSERT_TRUE(stored);
  EXPECT_EQ((**stored)->saved_to, fs::path("/saved/two"));
}

TEST(SavedTo, PathThenFolderWithBrokenTextReplaced) {
  test::ScopedEnv env;
  env.set("HOME", "/home/ann");
  const SavedTo saved = saved_to("/home/ann/Pictures/Tessarune/a.gif", "/home/ann/Pictures/Tessarune");
  EXPECT_EQ(saved.folder, "~/Pictures/Tessarune");
  EXPECT_EQ(saved_to_json(saved),
            R"({"path":"/home/ann/Pictures/Tessarune/a.gif","folder":"~/Pictures/Tessarune"})");
  // The byte 0xFF cannot occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD. The expected
  // text is no raw string, because the escapes have to turn into those bytes.
  EXPECT_EQ(saved_to_json(SavedTo{"/tmp/\xff.gif", "/tmp"}),
            "{\"path\":\"/tmp/\xEF\xBF\xBD.gif\",\"folder\":\"/tmp\"}");
}

}  // namespace
}  // namespace tr::editor::burst
