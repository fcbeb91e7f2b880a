/*
 * Checks on real folders that preparing a save folder creates it when missing, leaves nothing of
 * its own behind and refuses a place that cannot hold files. Each test calls prepare_save_folder
 * once per path, then inspects the folder's contents or the error sentence.
 */
#include <gtest/gtest.h>

#include "settings/save_folder_check.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no fixed order and the callers compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveFolderCheck, CreatesTheFolderAndLeavesNoTestFile) {
  test::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "Pictures" / "Shots";
  ASSERT_TRUE(prepare_save_folder(folder).has_value());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(names_in(folder).empty());
}

TEST(SaveFolderCheck, NeverTouchesTheUsersOwnFiles) {
  // Files that look like the old fixed test name, or like the new ones, stay as they are.
  test::ScratchFolder scratch;
  // Listed in sorted order to match names_in. Each file's content includes its own name, so an
  // overwritten or swapped file would be noticed.
  const std::vector<std::string> names = {".tessarune-write-test", ".tessarune-write-test-0",
                                          "keep.png"};
  for (const auto& name : names) test::write_text(scratch.path() / name, "user data " + name);
  ASSERT_TRUE(prepare_save_folder(scratch.path()).has_value());
  EXPECT_EQ(names_in(scratch.path()), names);
  for (const auto& name : names) EXPECT_EQ(test::read_text(scratch.path() / name), "user data " + name);
}

TEST(SaveFolderCheck, AFolderThatCannotHoldFilesIsRefusedWithTheRemedy) {
  test::ScratchFolder scratch;
  test::write_text(scratch.path() / "a-file", "x");
  // An empty reason means that only the start and end of the sentence are checked. The first row
  // has a regular file as the parent, so creating the folder fails with a known reason.
  const std::vector<std::pair<fs::path, std::string>> table = {
      {scratch.path() / "a-file" / "sub", "Not a directory"},
      {"/proc", ""},  // a folder nobody may create files in, whatever the user
  };
  for (const auto& [folder, reason] : table) {
    auto done = prepare_save_folder(folder);
    ASSERT_FALSE(done.has_value()) << folder;
    const std::string start = "Tessarune can't save to " + folder.string() + ": ";
    EXPECT_EQ(done.error().rfind(start, 0), 0u) << done.error();
    EXPECT_TRUE(done.error().ends_with(". Pick another folder.")) << done.error();
    if (!reason.empty()) {
      EXPECT_EQ(done.error(), start + reason + ". Pick another folder.");
    }
  }
}

}  // namespace
}  // namespace tr::settings
