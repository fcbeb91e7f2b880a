// The one writer of files: a name only ever holds the whole old or the whole new file, the mode is
// the old file's or the one asked for, and a failure leaves the old file and no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/atomic_file.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace tr {
namespace {

namespace fs = std::filesystem;
using Step = WriteFailure::Step;
using test::names_in;

unsigned mode_of(const fs::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return 0;
  return facts.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_saved); }

 private:
  mode_t m_saved;
};

// Runs `body` in a child process, as the user nobody when this process is root (whom no
// permission binds); answers its exit code.
int as_ordinary_user(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(200);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 201;
}

// The content of the file a case finds, longer than anything written over it.
const std::string kOld = "the old record, longer than any new one";

struct WriteCase {
  const char* what;
  std::optional<unsigned> existing;  // the mode of an old file holding kOld; none: no file
  std::string bytes;
  std::optional<unsigned> mode;  // asked for
  enum Place { Writable, ReadOnly, Missing } place;
  int error;              // 0: written
  std::string content;    // the file's content afterwards (when its folder is there)
  unsigned file_mode;     // and its mode
};

TEST(WriteFileAtomically, WritesOrFailsAsEachPlaceAllows) {
  ScopedUmask umask(022);
  const std::vector<WriteCase> table = {
      {"a new file gets 0666 less the umask", {}, "new", {}, WriteCase::Writable, 0, "new", 0644},
      {"a replaced file keeps its mode", 0640, "short", {}, WriteCase::Writable, 0, "short", 0640},
      {"a mode asked for is set exactly", 0644, "shared", 0664, WriteCase::Writable, 0, "shared",
       0664},
      {"a new file with a mode asked for", {}, "#!/bin/sh\n", 0775, WriteCase::Writable, 0,
       "#!/bin/sh\n", 0775},
      {"empty content gives an empty file", 0644, "", {}, WriteCase::Writable, 0, "", 0644},
      {"a read-only folder keeps the old file", 0644, "new", {}, WriteCase::ReadOnly, EACCES, kOld,
       0644},
      {"a folder that is not there", {}, "new", {}, WriteCase::Missing, ENOENT, "", 0},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder scratch;
    const fs::path folder =
        c.place == WriteCase::Missing ? scratch.path() / "gone" : scratch.path() / "data";
    if (c.place != WriteCase::Missing) fs::create_directory(folder);
    const fs::path path = folder / "record.json";
    if (c.existing) {
      test::write_text(path, kOld);
      ::chmod(path.c_str(), *c.existing);
    }
    AtomicWriteOptions options;
    if (c.mode) options.mode = fs::perms(*c.mode);

    if (c.place == WriteCase::ReadOnly) {
      ::chmod(scratch.path().c_str(), 0755);
      ::chmod(folder.c_str(), 0555);
      const int code = as_ordinary_user([&] {
        auto written = write_file_atomically(path, c.bytes, options);
        return written ? 0 : written.error().code.value();
      });
      EXPECT_EQ(code, c.error);
      ::chmod(folder.c_str(), 0755);
    } else {
      auto written = write_file_atomically(path, c.bytes, options);
      EXPECT_EQ(written ? 0 : written.error().code.value(), c.error);
      if (!written) {
        EXPECT_EQ(written.error().step, Step::Create);
      }
    }

    if (c.place == WriteCase::Missing) {
      EXPECT_FALSE(fs::exists(folder));
      continue;
    }
    EXPECT_EQ(test::read_text(path), c.content);
    EXPECT_EQ(mode_of(path), c.file_mode);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"record.json"}) << "no temporary file";
  }
}

TEST(WriteFileAtomically, AMissingFolderIsNamedInTheFailure) {
  test::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "not" / "there";
  auto written = write_file_atomically(folder / "record.json", std::string("{}"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().file, folder);
  EXPECT_EQ(written.error().text(), "No such file or directory (" + folder.string() + ")");
}

TEST(WriteFileAtomically, ReplacesTheFileRatherThanRewritingItInPlace) {
  // A second name of the old file keeps the old bytes: a reader holding the old file reads it
  // whole, and the name moves to a new file at once.
  test::ScratchFolder scratch;
  const fs::path path = scratch.path() / "settings.json";
  const fs::path old_name = scratch.path() / "old";
  test::write_text(path, "old record");
  ASSERT_EQ(::link(path.c_str(), old_name.c_str()), 0);
  ASSERT_TRUE(write_file_atomically(path, std::string("new record")));
  EXPECT_EQ(test::read_text(path), "new record");
  EXPECT_EQ(test::read_text(old_name), "old record");
}

TEST(AtomicFile, NothingReachesTheNameBeforeTheCommit) {
  test::ScratchFolder scratch;
  const fs::path path = scratch.path() / "report.json";
  test::write_text(path, "old");
  ::chmod(path.c_str(), 0644);
  {
    auto file = AtomicFile::replacing(path);
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->temporary().parent_path(), scratch.path()) << "beside it, for the rename";
    ASSERT_TRUE(file->write(std::string_view("first half, ")));
    EXPECT_EQ(test::read_text(path), "old");
    // A file whose mode is set at the end is private while its bytes arrive.
    EXPECT_EQ(mode_of(file->temporary()) & 077, 0u);
    ASSERT_TRUE(file->write(std::string_view("second half")));
    ASSERT_TRUE(file->commit()) << "committed";
    EXPECT_EQ(test::read_text(path), "first half, second half");
    EXPECT_EQ(mode_of(path), 0644u);
  }
  {
    auto dropped = AtomicFile::replacing(path);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write(std::string_view("abandoned")));
  }
  EXPECT_EQ(test::read_text(path), "first half, second half");
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"report.json"});
}

TEST(AtomicFile, AFailedWriteIsNeverCommittedAndLeavesNoTemporaryFile) {
  test::ScratchFolder scratch;
  const fs::path path = scratch.path() / "capture.png";
  test::write_text(path, "old picture");
  {
    auto file = AtomicFile::replacing(path);
    ASSERT_TRUE(file);
    {
      test::FileSizeLimit limit(1000);
      auto written = file->write(std::string(5000, 'x'));
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().step, Step::Write);
      EXPECT_EQ(written.error().code, std::errc::file_too_large);
      EXPECT_EQ(written.error().file, file->temporary());
    }
    // A caller that goes on regardless still cannot put the partial file in place.
    auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().step, Step::Write);
  }
  EXPECT_EQ(test::read_text(path), "old picture");
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"capture.png"});
}

TEST(AtomicFile, AFailedRenameKeepsTheOldFileAndMayBeTriedAgain) {
  test::ScratchFolder scratch;
  const fs::path path = scratch.path() / "settings.json";
  fs::create_directories(path / "occupied");  // a folder that is not empty cannot be replaced
  auto file = AtomicFile::replacing(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(std::string_view("{}")));
  auto refused = file->commit();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().step, Step::Replace);
  EXPECT_EQ(refused.error().file, path);
  EXPECT_EQ(refused.error().code, std::errc::is_a_directory);
  EXPECT_TRUE(fs::exists(path / "occupied"));

  fs::remove_all(path);
  ASSERT_TRUE(file->commit());
  EXPECT_EQ(test::read_text(path), "{}");
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"settings.json"});
}

TEST(AtomicFile, ANewNameIsTakenOnlyWhenFree) {
  test::ScratchFolder scratch;
  test::write_text(scratch.path() / "Shot.png", "someone's picture");
  auto file = AtomicFile::in_folder(scratch.path());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write(std::string_view("capture")));

  auto taken = file->commit_new(scratch.path() / "Shot.png");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().step, Step::Replace);
  EXPECT_EQ(taken.error().code, std::errc::file_exists);
  EXPECT_EQ(test::read_text(scratch.path() / "Shot.png"), "someone's picture");

  ASSERT_TRUE(file->commit_new(scratch.path() / "Shot (2).png"));
  EXPECT_EQ(test::read_text(scratch.path() / "Shot (2).png"), "capture");
  EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"Shot.png", "Shot (2).png"}));
}

TEST(AtomicFile, AGivenTemporaryFileIsUsedOnlyAsAsked) {
  struct Case {
    const char* what;
    bool reuse;
    bool written;
  };
  for (const Case c : {Case{"a leftover of an earlier run is reused", true, true},
                       Case{"a file that may be someone else's is left alone", false, false}}) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder scratch;
    const fs::path path = scratch.path() / "update-check.json";
    const fs::path temporary = scratch.path() / "update-check.json.tmp";
    test::write_text(temporary, "a much longer leftover than the record");
    AtomicWriteOptions options;
    options.temporary = temporary;
    options.reuse_temporary = c.reuse;
    auto written = write_file_atomically(path, std::string("{}"), options);
    ASSERT_EQ(written.has_value(), c.written);
    if (c.written) {
      EXPECT_EQ(test::read_text(path), "{}");
      EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"update-check.json"});
    } else {
      EXPECT_EQ(written.error().step, Step::Create);
      EXPECT_EQ(written.error().code, std::errc::file_exists);
      EXPECT_EQ(test::read_text(temporary), "a much longer leftover than the record");
      EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"update-check.json.tmp"});
    }
  }
}

}  // namespace
}  // namespace tr
