// Names of saved files: the date-time stem, the free-name sequence, claiming a name in
// create-new mode (also when threads race for it), moving a file under a free name, and the
// mapping of file-system failures to the save sentences.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "capture/saving/date_time_name.h"
#include "capture/saving/file_error.h"
#include "capture/saving/move_into_folder.h"
#include "capture/saving/unique_file.h"
#include "capture/saving/write_file.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

namespace fs = std::filesystem;

using test::names_in;

// The tests pin an instant as seconds since 1970-01-01 00:00 UTC, so the expected names don't
// depend on when they run. The cast widens whole seconds to the clock's finer ticks without loss.
std::chrono::system_clock::time_point at_seconds(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(DateTimeName, FormatsTheLocalTime) {
  test::ScopedEnv env;
  env.set("TZ", "UTC");
  // Changing TZ isn't enough by itself: tzset makes the C library read it again, so it follows
  // each change before the next name is formatted.
  tzset();
  EXPECT_EQ(date_time_name(at_seconds(1773480413)), "Tessarune 2026-03-14 at 09.26.53");
  // POSIX writes the offset as what is added to local time to reach UTC, so a minus sign means
  // east of Greenwich. Here 09:26:53 UTC plus 5:30 gives 14.56.53.
  env.set("TZ", "XYZ-05:30");  // half an hour matters too
  tzset();
  EXPECT_EQ(date_time_name(at_seconds(1773480413)), "Tessarune 2026-03-14 at 14.56.53");
  env.set("TZ", "UTC");
  tzset();
  EXPECT_EQ(date_time_name(at_seconds(0)), "Tessarune 1970-01-01 at 00.00.00");
}

TEST(FreeName, PutsTheNumberBeforeTheExtension) {
  EXPECT_EQ(free_name("Invoice", "png", 1), "Invoice.png");
  EXPECT_EQ(free_name("Invoice", "png", 2), "Invoice (2).png");
  EXPECT_EQ(free_name("Tessarune 2026-03-14 at 09.26.53", "jpg", 10000),
            "Tessarune 2026-03-14 at 09.26.53 (10000).jpg");
}

TEST(CreateUniqueFile, TakesTheFirstFreeNameAndNeverAnExistingOne) {
  test::ScratchFolder folder;
  const std::string stem = "Tessarune 2026-03-14 at 09.26.53";
  auto first = create_unique_file(folder.path(), stem, "png");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, folder.path() / (stem + ".png"));
  const std::uint8_t three[] = {1, 2, 3};
  // Three bytes mark the first file. If the second claim opened the same name and truncated it,
  // the size check at the end would find 0 instead of 3.
  ASSERT_EQ(write_all(first->file.get(), three), 0);
  auto second = create_unique_file(folder.path(), stem, "png");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, folder.path() / (stem + " (2).png"));
  // A gap is filled: the sequence is tried from the start each time.
  test::write_text(folder.path() / "Invoice (2).png", "taken");
  // Number 1 is free, so this call gets the plain name. The next call finds 1 and 2 taken and
  // lands on 3.
  auto invoice = create_unique_file(folder.path(), "Invoice", "png");
  auto invoice2 = create_unique_file(folder.path(), "Invoice", "png");
  ASSERT_TRUE(invoice && invoice2);
  EXPECT_EQ(invoice->path.filename(), "Invoice.png");
  EXPECT_EQ(invoice2->path.filename(), "Invoice (3).png");
  EXPECT_EQ(test::read_text(folder.path() / "Invoice (2).png"), "taken");
  EXPECT_EQ(test::read_text(first->path).size(), 3u) << "the first file is untouched";
}

TEST(CreateUniqueFile, ThreadsRacingForANameEachGetTheirOwn) {
  test::ScratchFolder folder;
  constexpr int kThreads = 16;
  std::vector<fs::path> paths(kThreads);
  // The threads spin on this flag until all of them have been started, so they ask for the same
  // first name at nearly the same moment instead of one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      auto file = create_unique_file(folder.path(), "Race", "png");
      if (file) {
        // The thread's index is the file's whole content, which later shows whether two threads
        // were handed the same file.
        const std::uint8_t mark = static_cast<std::uint8_t>(i);
        (void)write_all(file->file.get(), std::span(&mark, 1));
        // Each thread writes its own element of a vector sized beforehand, so no lock is needed;
        // the main thread reads them after the joins. A thread that got no file leaves its path
        // empty.
        paths[i] = file->path;
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  std::set<fs::path> distinct(paths.begin(), paths.end());
  // One failed thread would still pass this count, since a single empty path is distinct too. The
  // comparison of folder names below catches that case, because a name would be absent.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  std::set<std::string> expected = {"Race.png"};
  // Sixteen winners must fill Race.png and (2) to (16) without a hole: losing a race for a name
  // may not skip a free number.
  for (int n = 2; n <= kThreads; ++n) expected.insert("Race (" + std::to_string(n) + ").png");
  EXPECT_EQ(names_in(folder.path()), expected);
  // Thread 0 wrote a NUL byte, so the expected string is built with an explicit length of 1 rather
  // than from a C string.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(test::read_text(paths[i]), std::string(1, char(i)));
}

TEST(CreateUniqueFile, GivesUpAfterTenThousandNames) {
  test::ScratchFolder folder;
  // The names are made with plain open calls. Going through create_unique_file would restart the
  // sequence for each file, and the number of tries would grow with the square of the count.
  for (std::uint32_t n = 1; n <= kFreeNameCandidates; ++n) {
    const int fd = ::open((folder.path() / free_name("Full", "png", n)).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto file = create_unique_file(folder.path(), "Full", "png");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, std::errc::file_exists);
  EXPECT_EQ(file.error().text, "every name for this file is taken");
  // The error's own text must survive the mapping. The system's message for file_exists would not
  // tell the user that the numbered names have run out.
  EXPECT_EQ(map_io_error(file.error(), folder.path()).detail, "every name for this file is taken");
}

TEST(CreateUniqueFile, OtherFailuresAreAnsweredAtOnce) {
  test::ScratchFolder folder;
  // The folder is not created on demand here. A missing folder has to come back as its own error,
  // not as file_exists, which stands for a sequence that has run out.
  auto missing = create_unique_file(folder.path() / "gone", "Shot", "png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(map_io_error(missing.error(), folder.path() / "gone").kind, SaveError::Kind::FolderGone);
}

TEST(MapIoError, ChoosesTheSentenceByTheErrorsKind) {
  struct Case {
    std::errc code;
    SaveError::Kind kind;
  };
  const fs::path folder = "/home/ann/Pictures/Tessarune";
  // Two different codes for a refusal share one sentence. A read-only file system is not among
  // them: it goes to Other and shows the system's own message, like an I/O error.
  for (const Case c : {Case{std::errc::no_such_file_or_directory, SaveError::Kind::FolderGone},
                       Case{std::errc::permission_denied, SaveError::Kind::NotAllowed},
                       Case{std::errc::operation_not_permitted, SaveError::Kind::NotAllowed},
                       Case{std::errc::no_space_on_device, SaveError::Kind::DiskFull},
                       Case{std::errc::io_error, SaveError::Kind::Other},
                       Case{std::errc::read_only_file_system, SaveError::Kind::Other}}) {
    const auto error = map_io_error(FileError::from(std::make_error_code(c.code)), folder);
    EXPECT_EQ(error.kind, c.kind) << std::make_error_code(c.code).message();
    // These two sentences name the folder, so the mapping has to carry it along in the error.
    if (c.kind == SaveError::Kind::NotAllowed || c.kind == SaveError::Kind::FolderGone) {
      EXPECT_EQ(error.folder, folder);
    }
    if (c.kind == SaveError::Kind::Other) {
      EXPECT_EQ(error.detail, std::make_error_code(c.code).message());
    }
  }
  // std::errc has no name for a used-up quota, so the code is built from the errno value. For the
  // user it means the same as a full disk.
  EXPECT_EQ(map_io_error(FileError::from(std::error_code(EDQUOT, std::generic_category())), folder).kind,
            SaveError::Kind::DiskFull);
}

TEST(MoveIntoFolder, MovesTheFileUnderTheFirstFreeName) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;  // besides the file itself
    std::string file_name;              // the file's own name before the move
    std::string expected;
  };
  // In the third case the file already bears the wanted name. Its own name counts as taken like
  // any other, so it moves to release-notes (2).png and the old name disappears.
  const std::vector<Case> cases = {
      {"free plain name", {}, "Tessarune 2026-03-14 at 09.26.53.png", "release-notes.png"},
      {"plain name taken", {"release-notes.png"}, "Tessarune 2026-03-14 at 09.26.53.png", "release-notes (2).png"},
      {"taken by the file itself", {}, "release-notes.png", "release-notes (2).png"},
      {"several taken", {"release-notes.png", "release-notes (2).png"}, "shot.png", "release-notes (3).png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, since names left by an earlier case would shift the numbers
    // expected here.
    test::ScratchFolder folder;
    for (const auto& name : c.existing) test::write_text(folder.path() / name, "other");
    const fs::path file = folder.path() / c.file_name;
    test::write_text(file, "capture");
    auto moved = move_into_folder(file, folder.path(), "release-notes", "png");
    ASSERT_TRUE(moved) << moved.error().text;
    EXPECT_EQ(*moved, folder.path() / c.expected);
    EXPECT_EQ(test::read_text(*moved), "capture");
    EXPECT_FALSE(fs::exists(file)) << "the old name is gone";
    // The other files hold "other" and the moved one "capture", so a file overwritten by the move
    // would show.
    for (const auto& name : c.existing) EXPECT_EQ(test::read_text(folder.path() / name), "other");
  }
}

TEST(MoveIntoFolder, NeverCopiesAcrossFileSystems) {
  // Neither a link nor a rename crosses file systems (/dev/shm is a tmpfs of its own): the
  // reserved name is given back and the file stays where it was.
  test::ScratchFolder folder;
  // mkdtemp replaces the six X's in place, which is why this is a writable array and why the
  // folder's path is taken from it only afterwards.
  char pattern[] = "/dev/shm/tessarune-move-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path other = pattern;
  struct Cleanup {
    fs::path path;
    // The destructor also runs when a failed ASSERT or the skip below returns early. The
    // error_code overload reports a failed removal instead of throwing from the destructor.
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{other};
  const fs::path file = other / "shot.png";
  test::write_text(file, "capture");
  struct stat a{}, b{};
  ::stat(other.c_str(), &a);
  ::stat(folder.path().c_str(), &b);
  // With equal device numbers an ordinary rename would succeed, and the refusal expected below
  // could not happen.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and /tmp are one file system here";
  auto moved = move_into_folder(file, folder.path(), "Moved", "png");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, std::errc::cross_device_link);
  EXPECT_EQ(test::read_text(file), "capture");
  EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(MoveIntoFolder, AMissingFileLeavesNoReservedName) {
  test::ScratchFolder folder;
  // The target folder exists, so the error below concerns the source. A name claimed before the
  // move fails must not stay behind as an empty file.
  auto moved = move_into_folder(folder.path() / "absent.png", folder.path(), "Named", "png");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(WriteFile, CreatesOrTruncatesInPlace) {
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "report.json";
  // The second text is shorter on purpose: without truncation the file would hold "{}" followed by
  // 98 leftover x's.
  const std::string long_text(100, 'x'), short_text = "{}";
  ASSERT_TRUE(write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(long_text.data()), long_text.size())));
  ASSERT_TRUE(write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(short_text.data()), short_text.size())));
  EXPECT_EQ(test::read_text(path), "{}");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"report.json"}) << "no temporary file";
  // The parent folder doesn't exist and write_file doesn't make it. The content is an empty span,
  // as the failure comes before any byte matters.
  auto missing = write_file(folder.path() / "gone" / "x.json", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tr::capture
