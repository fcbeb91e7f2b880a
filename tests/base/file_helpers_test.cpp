/*
 * Runs the file helpers on real files in scratch folders: setting an unreadable file aside, making
 * temporary folders and reading a whole file. The tests compare a helper's answer with what is
 * then on disk or on standard error. A log capture has to be alive before the call whose message
 * it checks. TMPDIR and the umask belong to the whole process, so the tests that change them do so
 * around the calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "base/file_helpers.h"
#include "support/test_support.h"

namespace tr {
namespace {

using std::filesystem::path;

TEST(MoveAsideBadFile, KeepsTheNewestBadCopyAndLogsIt) {
  test::ScratchFolder folder;
  const path settings = folder.path() / "settings.json";
  const path aside = folder.path() / "settings.json.bad";

  test::write_text(settings, "first broken");
  {
    // The capture ends with this block, so it holds the first warning alone.
    test::StderrCapture log;
    EXPECT_EQ(move_aside_bad_file(settings), aside);
    EXPECT_EQ(log.text(), "[tessarune] WARN " + settings.string() + " can't be read; kept as " +
                              aside.string() + " and started again\n");
  }
  // The set-aside name is already taken now. The second move has to replace the older copy, not
  // fail or pick another name.
  test::write_text(settings, "second broken");
  EXPECT_EQ(move_aside_bad_file(settings), aside);
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_EQ(test::read_text(aside), "second broken");
}

TEST(MoveAsideBadFile, LeavesTheFileWhenItCannotBeMoved) {
  test::ScratchFolder folder;
  const path index = folder.path() / "index.json";
  test::write_text(index, "broken");
  // A folder in the way of the set-aside name makes the rename fail.
  std::filesystem::create_directory(folder.path() / "index.json.bad");
  // An entry inside keeps the folder from being cleared away by a plain remove, so the name stays
  // blocked.
  std::filesystem::create_directory(folder.path() / "index.json.bad" / "occupied");

  test::StderrCapture log;
  EXPECT_EQ(move_aside_bad_file(index), std::nullopt);
  const std::string text = log.text();
  const std::string expected_start =
      "[tessarune] WARN " + index.string() + " can't be read, and not set aside: ";
  // Searching from position 0 matches a prefix only; the reason that follows is the system's
  // wording.
  EXPECT_EQ(text.rfind(expected_start, 0), 0u) << text;
  EXPECT_GT(text.size(), expected_start.size() + 1) << "the failure is named";
  EXPECT_EQ(test::read_text(index), "broken");
}

TEST(MoveAsideBadFile, IgnoresAPathWithoutAFileName) {
  test::StderrCapture log;
  // The trailing slash leaves the path with an empty file name, so there is nothing to set aside
  // and nothing to log.
  EXPECT_EQ(move_aside_bad_file(path("/tmp/")), std::nullopt);
  EXPECT_EQ(log.text(), "");
}

TEST(MakeUniqueTempFolder, MakesDistinctPrivateFoldersInTheTempFolder) {
  test::ScratchFolder tmp;
  test::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  const mode_t old_mask = ::umask(0);  // a permissive umask must not widen the folder

  // Checks wait until the mask is back: a failing ASSERT leaves the test at once and would keep
  // umask 0 for later tests.
  const auto first = make_unique_temp_folder("tessarune-drag");
  const auto second = make_unique_temp_folder("tessarune-drag");
  ::umask(old_mask);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);

  const std::regex name("tessarune-drag-" + std::to_string(::getpid()) + "-[1-9a-f][0-9a-f]*");
  for (const path& made : {*first, *second}) {
    EXPECT_EQ(made.parent_path(), tmp.path());
    EXPECT_TRUE(std::regex_match(made.filename().string(), name)) << made;
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 07777 drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
}

TEST(MakeUniqueTempFolder, AnswersOtherFailuresAtOnce) {
  test::ScratchFolder tmp;
  test::ScopedEnv env;
  env.set("TMPDIR", (tmp.path() / "missing").string());
  const auto made = make_unique_temp_folder("tessarune-ai");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "No such file or directory");
}

TEST(ReadWholeFile, AnswersTheBytesOrWhyTheyCannotBeRead) {
  test::ScratchFolder folder;
  // Bigger than one read, with a zero byte inside.
  std::string large(200000, 'x');
  // Code that treated the content as a C string would stop after 100 of the 200000 bytes.
  large[100] = '\0';
  test::write_text(folder.path() / "large", large);
  test::write_text(folder.path() / "empty", "");
  test::write_text(folder.path() / "plain", "x");
  struct Case {
    path file;
    std::optional<std::string> bytes;
    std::errc error;
  };
  const Case table[] = {
      {folder.path() / "large", large, {}},
      {folder.path() / "empty", "", {}},
      {folder.path() / "missing", std::nullopt, std::errc::no_such_file_or_directory},
      {folder.path() / "plain" / "below", std::nullopt, std::errc::not_a_directory},
      {folder.path(), std::nullopt, std::errc::is_a_directory},
  };
  for (const auto& c : table) {
    const auto read = read_whole_file(c.file);
    // Ends the test on a mismatch, so the branches below can dereference safely.
    ASSERT_EQ(read.has_value(), c.bytes.has_value()) << c.file;
    if (read) {
      EXPECT_EQ(*read, *c.bytes) << c.file;
    } else {
      EXPECT_EQ(read.error(), c.error) << c.file;
    }
  }
}

}  // namespace
}  // namespace tr
