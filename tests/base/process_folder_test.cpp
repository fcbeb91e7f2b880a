// Folders named after the process that made them: the name carries this process's id and start
// and reads back as such, the folder is private whatever the umask, only names of exactly that
// shape are read, and a start time is read right even from a process whose name holds
// parentheses and spaces.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/file_helpers.h"
#include "base/process_folder.h"
#include "support/test_support.h"

namespace tr {
namespace {

namespace fs = std::filesystem;

TEST(MakeProcessFolder, NamesThisProcessAndIsPrivate) {
  test::ScratchFolder scratch;
  const mode_t old_mask = ::umask(0);  // a permissive umask must not widen the folder
  const auto first = make_process_folder(scratch.path(), "tessarune-drag");
  // Prefix, process id and start are the same for both calls, so only the last part of the name
  // can tell the two folders apart.
  const auto second = make_process_folder(scratch.path(), "tessarune-drag");
  ::umask(old_mask);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  const auto own_start = process_start_ticks(::getpid());
  ASSERT_TRUE(own_start);
  for (const fs::path& made : {*first, *second}) {
    EXPECT_EQ(made.parent_path(), scratch.path());
    // Reads the name back with the parser the sweep of old folders relies on, so maker and reader
    // must agree on the shape.
    const auto owner = folder_owner(made.filename().string(), "tessarune-drag");
    ASSERT_TRUE(owner) << made;
    EXPECT_EQ(owner->pid, ::getpid());
    EXPECT_EQ(owner->start, *own_start);
    EXPECT_TRUE(owner_still_runs(*owner));
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  // A missing parent is a failure; it is not created along the way.
  EXPECT_FALSE(make_process_folder(scratch.path() / "missing", "tessarune-drag"));
}

TEST(FolderOwner, ReadsOnlyNamesOfTheFoldersOwnShape) {
  struct Case {
    const char* name;
    std::optional<std::pair<pid_t, std::uint64_t>> owner;
  };
  // The last part must be non-empty hexadecimal, so "9af0c1" passes and "xyz" does not. A start of
  // 0 is accepted while an id of 0 is refused, and 99999999999 is refused because it does not fit
  // a 32-bit process id.
  const Case cases[] = {
      {"tessarune-drag-4242-1234567-9af0c1", std::pair<pid_t, std::uint64_t>{4242, 1234567}},
      {"tessarune-drag-1-0-0", std::pair<pid_t, std::uint64_t>{1, 0}},
      {"tessarune-tray-4242-1234567-9af0c1", std::nullopt},  // another prefix
      {"tessarune-dragx-4242-1234567-9af0c1", std::nullopt},
      {"tessarune-drag", std::nullopt},
      {"tessarune-drag-", std::nullopt},
      {"tessarune-drag-4242-9af0c1", std::nullopt},  // no start
      {"tessarune-drag-4242-1234567-", std::nullopt},
      {"tessarune-drag-4242-1234567-xyz", std::nullopt},
      {"tessarune-drag-4242-1234567-9a-f0", std::nullopt},
      {"tessarune-drag-abc-1234567-9af0c1", std::nullopt},
      {"tessarune-drag-0-1234567-9af0c1", std::nullopt},  // no process has id 0
      {"tessarune-drag--5-1234567-9af0c1", std::nullopt},
      {"tessarune-drag-+5-1234567-9af0c1", std::nullopt},
      {"tessarune-drag-99999999999-1-9af0c1", std::nullopt},
      {"tessarune-drag-4242-12x4567-9af0c1", std::nullopt},
      {"tessarune-drag-4242-1234567-9af0c1.tmp", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto owner = folder_owner(c.name, "tessarune-drag");
    // Compares presence first; rows that expect no owner then have no numbers to check.
    ASSERT_EQ(owner.has_value(), c.owner.has_value()) << c.name;
    if (!owner) continue;
    EXPECT_EQ(owner->pid, c.owner->first) << c.name;
    EXPECT_EQ(owner->start, c.owner->second) << c.name;
  }
}

// On Linux the process's stat line gives the name in parentheses ahead of the start time. This
// name has its own closing parentheses, spaces and numbers, so splitting at the first ")" would
// count the wrong fields.
TEST(ProcessStartTicks, IsReadPastANameWithParenthesesAndSpaces) {
  // Two pipes fix the order: the parent reads the start, lets the child rename itself through
  // "go", and hears through "done" that the new name is set.
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char byte = 0;
    // Blocks until the parent has taken its first reading under the inherited name. _exit leaves
    // without running the test program's own exit handlers in the child.
    if (::read(go[0], &byte, 1) != 1) ::_exit(1);
    ::prctl(PR_SET_NAME, "a) 7 8 (b c) 9");
    if (::write(done[1], &byte, 1) != 1) ::_exit(1);
    // The child has to stay alive for the second reading; the parent kills it afterwards.
    for (;;) ::pause();
  }
  const auto before = process_start_ticks(child);
  char byte = 1;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  // Without this wait the second reading could still see the old name and prove nothing.
  ASSERT_EQ(::read(done[0], &byte, 1), 1);
  const auto after = process_start_ticks(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);

  // Checked after the child is killed and waited for, so a failure here leaves no process behind.
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*after, *before);
  const auto own = process_start_ticks(::getpid());
  ASSERT_TRUE(own);
  // Starts are counted in clock ticks, so a child forked within the same tick may have an equal
  // one.
  EXPECT_GE(*before, *own) << "the child started after this process";
  // Holds only after waitpid, since an ended process that has not been waited for keeps its entry.
  EXPECT_FALSE(process_start_ticks(child)) << "a process that has gone has no start";
}

}  // namespace
}  // namespace tr
