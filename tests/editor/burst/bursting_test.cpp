// The shared burst state: stop and take requests, the one running burst, the frames folders and
// their removal, and closing the review.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "editor/burst/burst_controls.h"
#include "editor/bursting.h"
#include "editor/frames_folder.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;

TEST(BurstControls, RequestsWithNoBurstRunningChangeNothing) {
  Bursting bursting;
  stop_burst(bursting, false);
  take_burst_frame(bursting);
  // False means that no burst was there to take the request.
  EXPECT_FALSE(finish_burst(bursting, true));
  EXPECT_FALSE(burst_take_frame_if_manual(bursting));
  EXPECT_FALSE(bursting.running);
  auto control = bursting.control.lock();
  ASSERT_TRUE(control);
  // The slot for the running burst's control is empty, so the requests above had nothing to write
  // to.
  EXPECT_EQ(**control, nullptr);
}

TEST(BurstControls, TakesCountOnlyInAManualBurst) {
  for (bool manual : {false, true}) {
    Bursting bursting;
    auto control = bursting.reserve(manual);
    // Two checks: the call itself worked, and it handed out a control. The pointer is null when a
    // burst already runs.
    ASSERT_TRUE(control && *control);
    take_burst_frame(bursting);
    take_burst_frame(bursting);  // two quick presses, two frames
    // Checked before the next call, which adds a take of its own in a manual burst.
    EXPECT_EQ((*control)->pending_takes, manual ? 2u : 0u) << manual;
    EXPECT_EQ(burst_take_frame_if_manual(bursting), manual);
    EXPECT_EQ((*control)->stop_code, kRunning);
  }
}

// A stop overwrites the code without looking at it, so the last request wins, even a finish after
// a cancel.
TEST(BurstControls, StopStoresItsCodeOverAnEarlierOne) {
  Bursting bursting;
  auto control = bursting.reserve(false);
  ASSERT_TRUE(control && *control);
  stop_burst(bursting, false);
  EXPECT_EQ((*control)->stop_code, kFinish);
  stop_burst(bursting, true);
  EXPECT_EQ((*control)->stop_code, kCancel);
  stop_burst(bursting, false);
  EXPECT_EQ((*control)->stop_code, kFinish);
}

TEST(BurstControls, OnlyOneBurstRunsAtATime) {
  Bursting bursting;
  auto first = bursting.reserve(true);
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE(bursting.running);
  auto second = bursting.reserve(false);
  // Being busy is no error: the result holds a value, and that value is a null pointer.
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(burst_take_frame_if_manual(bursting));  // the first one is untouched
  EXPECT_EQ((*first)->pending_takes, 1u);

  bursting.release();
  EXPECT_FALSE(bursting.running);
  EXPECT_FALSE(finish_burst(bursting, false));
  // After the release finish_burst no longer reaches the old control, which lives on only through
  // the pointer held here.
  EXPECT_EQ((*first)->stop_code, kRunning);
  auto third = bursting.reserve(false);
  ASSERT_TRUE(third && *third);
  // The first control is still held, so its address cannot have been reused and the comparison
  // proves that this is a new one.
  EXPECT_NE(*third, *first);
}

TEST(FramesFolders, NamedByProcessAndCount) {
  const std::string prefix = std::to_string(::getpid()) + "-";
  // Declarators in one declaration are initialised from left to right, so a takes its count before
  // b does.
  const std::string a = next_frames_folder_name(), b = next_frames_folder_name();
  ASSERT_TRUE(a.starts_with(prefix)) << a;
  ASSERT_TRUE(b.starts_with(prefix)) << b;
  // Compared as numbers, so that a step from 9 to 10 passes too.
  EXPECT_EQ(std::stoull(b.substr(prefix.size())), std::stoull(a.substr(prefix.size())) + 1);
  EXPECT_EQ(burst_folder_in("/data/app"), fs::path("/data/app/burst"));
}

TEST(FramesFolders, GoWithTheirLastHolder) {
  test::ScratchFolder scratch;
  const fs::path path = scratch.path() / "4-0";
  // The inner folder makes sure that the removal is recursive.
  fs::create_directories(path / "inner");
  std::ofstream(path / "001.png") << "frame";
  auto folder = std::make_shared<const FramesFolder>(path);
  auto save = folder;  // a save still reading from it
  folder.reset();
  EXPECT_TRUE(fs::exists(path / "001.png"));
  save.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST(FramesFolders, OldFoldersGoAndOursFilesAndLinksStay) {
  test::ScratchFolder scratch;
  const fs::path burst = scratch.path() / "burst";
  const std::string pid = std::to_string(::getpid());
  const fs::path stray = burst / "999-3", other = burst / "elsewhere";
  // Both names begin with this process's id, but only current is passed to the call. The other one
  // has to stay because of its prefix alone, since a save may still be reading from an earlier
  // burst's folder.
  const fs::path ours = burst / (pid + "-0"), current = burst / (pid + "-1");
  const fs::path target = scratch.path() / "target";  // a folder reached only through a link
  for (const fs::path& p : {stray / "deep", other, ours, current, target}) fs::create_directories(p);
  std::ofstream(stray / "deep" / "001.png") << "x";
  std::ofstream(target / "keep.png") << "x";
  std::ofstream(burst / "999-4") << "a file";
  // The link is named like an old frames folder, so only its type can spare it. It must be neither
  // removed nor followed, or keep.png would be lost.
  fs::create_directory_symlink(target, burst / "999-5");

  clear_old_frame_folders(burst, current);

  EXPECT_FALSE(fs::exists(stray));
  // An old folder needs no process-and-count name to be removed; it is enough that it lacks this
  // process's prefix.
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::is_directory(ours));
  EXPECT_TRUE(fs::is_directory(current));
  EXPECT_TRUE(fs::is_regular_file(burst / "999-4"));
  EXPECT_TRUE(fs::is_symlink(burst / "999-5"));
  EXPECT_TRUE(fs::exists(target / "keep.png"));
}

TEST(FramesFolders, MadeInTheBurstFolderOfTheDataFolderAfterClearingOldOnes) {
  test::ScratchFolder scratch;
  const fs::path data = scratch.path() / "data" / "com.dravel.tessarune";
  fs::create_directories(data / "burst" / "999-3");
  auto frames = make_frames_folder(data);
  ASSERT_TRUE(frames) << frames.error();
  EXPECT_EQ(frames->parent_path(), data / "burst");
  EXPECT_TRUE(frames->filename().string().starts_with(std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(fs::is_directory(*frames));
  EXPECT_FALSE(fs::exists(data / "burst" / "999-3"));

  // This call clears old folders as well, but the first folder carries this process's id and
  // stays, and the count gives the second one a new name.
  auto next = make_frames_folder(data);
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(*next, *frames);
  EXPECT_TRUE(fs::is_directory(*frames));  // this process's folders stay
}

TEST(FramesFolders, ALinkedOrBlockedBurstFolderIsRefused) {
  test::ScratchFolder scratch;
  const fs::path linked = scratch.path() / "linked", blocked = scratch.path() / "blocked";
  fs::create_directories(scratch.path() / "elsewhere" / "999-3");
  fs::create_directories(linked);
  fs::create_directory_symlink(scratch.path() / "elsewhere", linked / "burst");
  fs::create_directories(blocked);
  std::ofstream(blocked / "burst") << "a file";

  auto through_link = make_frames_folder(linked);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), "Couldn't make a folder for the frames (" +
                                      (linked / "burst").string() + " is a link, not a folder).");
  // The link is refused before any clearing, which would otherwise have removed this folder
  // outside the data folder.
  EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere" / "999-3"));

  auto over_file = make_frames_folder(blocked);
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error(), "Couldn't make a folder for the frames (Not a directory).");
}

TEST(FramesFolders, AMissingBurstFolderIsNoFailure) {
  test::ScratchFolder scratch;
  clear_old_frame_folders(scratch.path() / "absent", scratch.path() / "absent" / "1-0");
  // Getting here without an exception is the whole check.
  SUCCEED();
}

TEST(BurstReview, ClosingDestroysTheWindowAndDropsTheBurstAndItsFolder) {
  test::ScratchFolder scratch;
  const fs::path frames = scratch.path() / "7-0";
  fs::create_directories(frames);
  test::FakeApp app;
  app.open_window(kBurstReviewLabel);
  Bursting bursting;
  {
    auto stored = bursting.stored.lock();
    ASSERT_TRUE(stored);
    **stored = StoredBurst{{}, std::nullopt, std::make_shared<const FramesFolder>(frames), {}, 8, 8};
  }
  app.on_main = false;  // from another thread: the window goes on the main thread
  close_burst_review(app, bursting);
  // The frames go at once, on the calling thread, because the stored burst was the folder's last
  // holder. The window has to wait for the posted work.
  EXPECT_FALSE(fs::exists(frames));
  EXPECT_TRUE(app.destroyed.empty());
  app.on_main.reset();
  app.run_posted();
  EXPECT_EQ(app.destroyed, std::vector<std::string>{kBurstReviewLabel});
  auto stored = bursting.stored.lock();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(**stored);
}

// No window is open and the default StoredBurst has no frames folder; neither may keep the burst
// from being dropped.
TEST(BurstReview, ClosingWithoutAWindowStillDropsTheBurst) {
  test::FakeApp app;
  Bursting bursting;
  {
    auto stored = bursting.stored.lock();
    ASSERT_TRUE(stored);
    **stored = StoredBurst{};
  }
  close_burst_review(app, bursting);
  EXPECT_TRUE(app.destroyed.empty());
  auto stored = bursting.stored.lock();
  ASSERT_TRUE(stored);
  EXPECT_FALSE(**stored);
}

}  // namespace
}  // namespace tr::editor::burst
