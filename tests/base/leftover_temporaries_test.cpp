// The sweep of what killed writes left behind: only the writer's own hidden temporary names,
// only regular files, only of processes that are gone (or are no copy of this program), never a
// write under way in this process, never through a symbolic link. And the sweep of the private
// folders of processes that ended without removing them, which keeps those of running copies
// and goes by each process's start, not only its id.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "base/atomic_file.h"
#include "base/leftover_temporaries.h"
#include "base/process_folder.h"
#include "support/test_support.h"

extern char** environ;

namespace tr {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended and been waited for.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A process that runs until the object goes: a copy of this program, or /bin/sleep.
class RunningProcess {
 public:
  explicit RunningProcess(bool this_program) {
    if (this_program) {
      m_pid = ::fork();
      if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) ::pause();
      }
    } else {
      char sleep[] = "/bin/sleep", seconds[] = "60";
      char* argv[] = {sleep, seconds, nullptr};
      if (::posix_spawn(&m_pid, sleep, nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    }
  }
  ~RunningProcess() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// Every entry beneath the folder, by its path relative to it; folders end in "/". Symbolic links
// are listed, not followed.
std::set<std::string> tree_of(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().lexically_relative(folder).string();
    if (entry.symlink_status().type() == fs::file_type::directory) name += "/";
    out.insert(name);
  }
  return out;
}

TEST(ParseTemporaryName, ReadsOnlyTheWritersOwnNames) {
  struct Case {
    const char* name;
    std::optional<std::string> stem;
    pid_t pid;
    std::uint64_t number;
  };
  const Case cases[] = {
      {".timings.json.4242.17.tmp", "timings.json", 4242, 17},
      {".tessarune.1.0.tmp", "tessarune", 1, 0},
      {".settings.json.bad.77.3.tmp", "settings.json.bad", 77, 3},
      {".x.12.tmp", {}, 0, 0},          // one number only
      {"..12.3.tmp.bak", {}, 0, 0},     // another suffix
      {"x.12.3.tmp", {}, 0, 0},         // not hidden
      {"settings.json.4.tmp", {}, 0, 0},
      {".x.a1.3.tmp", {}, 0, 0},
      {".x.-5.3.tmp", {}, 0, 0},
      {".x.0.3.tmp", {}, 0, 0},         // no process has id 0
      {".x.99999999999.3.tmp", {}, 0, 0},
      {".12.3.tmp", {}, 0, 0},          // no name
      {".x.12..tmp", {}, 0, 0},
      {".tmp", {}, 0, 0},
      {".tessarune-save.part", {}, 0, 0},
  };
  for (const auto& c : cases) {
    const auto parts = parse_temporary_name(c.name);
    ASSERT_EQ(parts.has_value(), c.stem.has_value()) << c.name;
    if (!parts) continue;
    EXPECT_EQ(parts->name, *c.stem) << c.name;
    EXPECT_EQ(parts->pid, c.pid) << c.name;
    EXPECT_EQ(parts->number, c.number) << c.name;
  }
}

TEST(RemoveLeftoverTemporaries, TakesOnlyLeftoversOfTheWritersOwnNames) {
  const std::string gone = std::to_string(ended_process());
  RunningProcess copy(true), other(false);
  ASSERT_GT(copy.pid(), 0);
  ASSERT_GT(other.pid(), 0);
  const std::string me = std::to_string(::getpid());
  const std::string running_copy = std::to_string(copy.pid());
  const std::string running_other = std::to_string(other.pid());

  enum Kind { File, Folder, Link };
  struct Entry {
    std::string path;
    Kind kind;
    // Left after a sweep of the whole tree, of the folder alone, of the folder for "tessarune".
    bool after_tree, after_folder, after_named;
  };
  const std::vector<Entry> entries = {
      {".settings.json.bad." + gone + ".3.tmp", File, false, false, true},
      {".tessarune." + gone + ".7.tmp", File, false, false, false},
      {"agents/", Folder, true, true, true},
      {"agents/.index.json." + gone + ".0.tmp", File, false, true, true},
      // A process of this id ran before: its write is not one under way here.
      {".timings.json." + me + ".999999.tmp", File, false, false, true},
      {".timings.json." + running_copy + ".1.tmp", File, true, true, true},
      {".tessarune." + running_copy + ".2.tmp", File, true, true, true},
      {".timings.json." + running_other + ".1.tmp", File, false, false, true},
      {"settings.json.4.tmp", File, true, true, true},
      {"update-check.json.tmp", File, true, true, true},
      {".tessarune-save.part", File, true, true, true},
      {"notes.tmp", File, true, true, true},
      {".tessarune." + gone + ".tmp", File, true, true, true},
      {".tessarune." + gone + ".7.tmp.bak", File, true, true, true},
      {"Tessarune 2026-03-14 at 09.26.53.png", File, true, true, true},
      {"target", File, true, true, true},
      {".link." + gone + ".1.tmp", Link, true, true, true},
      {".dir." + gone + ".1.tmp/", Folder, true, true, true},
      {".dir." + gone + ".1.tmp/kept", File, true, true, true},
      {"linked", Link, true, true, true},
  };

  struct Sweep {
    const char* what;
    SweepDepth depth;
    std::string_view name;
    bool Entry::*left;
  };
  for (const Sweep& sweep : {Sweep{"the tree", SweepDepth::WithSubfolders, {}, &Entry::after_tree},
                             Sweep{"the folder", SweepDepth::Folder, {}, &Entry::after_folder},
                             Sweep{"saves in the folder", SweepDepth::Folder, kInFolderName,
                                   &Entry::after_named}}) {
    SCOPED_TRACE(sweep.what);
    test::ScratchFolder scratch;
    const fs::path root = scratch.path() / "data";
    const fs::path outside = scratch.path() / "outside";
    fs::create_directories(root);
    fs::create_directories(outside);
    test::write_text(outside / (".elsewhere." + gone + ".1.tmp"), "not beneath the folder");
    for (const Entry& e : entries) {
      const fs::path path = root / e.path;
      if (e.kind == Folder) fs::create_directories(path);
      if (e.kind == File) test::write_text(path, "bytes");
    }
    fs::create_symlink(root / "target", root / (".link." + gone + ".1.tmp"));
    fs::create_directory_symlink(outside, root / "linked");

    // A write under way in this process keeps its file, and can still be committed.
    auto live = AtomicFile::replacing(root / "live.json");
    ASSERT_TRUE(live);
    ASSERT_TRUE(live->write(std::string_view("{}")));
    const std::string live_name = live->temporary().filename().string();

    std::set<std::string> expected = {live_name};
    for (const Entry& e : entries)
      if (e.*sweep.left) expected.insert(e.path);
    const std::set<std::string> before = tree_of(root);

    const std::size_t removed = remove_leftover_temporaries(root, sweep.depth, sweep.name);
    const std::set<std::string> after = tree_of(root);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(removed, before.size() - after.size());
    EXPECT_EQ(test::names_in(outside), std::set<std::string>{".elsewhere." + gone + ".1.tmp"});

    ASSERT_TRUE(live->commit());
    EXPECT_EQ(test::read_text(root / "live.json"), "{}");
  }
}

TEST(RemoveLeftoverFolders, TakesOnlyFoldersOfCopiesThatNoLongerRun) {
  const pid_t gone = ended_process();
  RunningProcess copy(true), other(false);
  ASSERT_GT(copy.pid(), 0);
  ASSERT_GT(other.pid(), 0);
  const auto own_start = process_start_ticks(::getpid());
  const auto copy_start = process_start_ticks(copy.pid());
  const auto other_start = process_start_ticks(other.pid());
  ASSERT_TRUE(own_start && copy_start && other_start);
  const auto name = [](const char* prefix, pid_t pid, std::uint64_t start, const char* rest) {
    return std::string(prefix) + "-" + std::to_string(pid) + "-" + std::to_string(start) + rest;
  };

  enum Kind { Folder, File, Link };
  struct Entry {
    std::string name;
    Kind kind;
    bool stays;
  };
  const std::vector<Entry> entries = {
      {name("tessarune-drag", ::getpid(), *own_start, "-a1"), Folder, true},  // this process
      {name("tessarune-drag", copy.pid(), *copy_start, "-b2"), Folder, true},  // a running copy
      // Its id since given to a later process, which is a copy.
      {name("tessarune-drag", copy.pid(), *copy_start - 1, "-c3"), Folder, false},
      {name("tessarune-drag", gone, *own_start, "-d4"), Folder, false},
      // Its id since given to a process of another program.
      {name("tessarune-drag", other.pid(), *other_start - 1, "-e5"), Folder, false},
      {"tessarune-drag-abc-1-f6", Folder, true},
      {name("tessarune-drag", gone, *own_start, ""), Folder, true},  // not of the folder's shape
      {name("tessarune-tray", gone, *own_start, "-a7"), Folder, true},
      {name("tessarune-drag", gone, *own_start, "-a8"), Link, true},
      {name("tessarune-drag", gone, *own_start, "-a9"), File, true},
  };

  test::ScratchFolder scratch;
  const fs::path root = scratch.path() / "tmp";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside);
  test::write_text(outside / "kept.png", "not ours to remove");
  std::set<std::string> expected;
  for (const Entry& e : entries) {
    const fs::path path = root / e.name;
    if (e.kind == Folder) {
      fs::create_directories(path / "7");
      test::write_text(path / "7" / "Tessarune.png", "png");
    }
    if (e.kind == File) test::write_text(path, "a file");
    if (e.kind == Link) fs::create_directory_symlink(outside, path);
    if (e.stays) expected.insert(e.name);
  }

  EXPECT_EQ(remove_leftover_folders(root, "tessarune-drag"), 3u);
  EXPECT_EQ(test::names_in(root), expected);
  EXPECT_EQ(test::names_in(outside), std::set<std::string>{"kept.png"});
  EXPECT_TRUE(fs::exists(root / entries[0].name / "7" / "Tessarune.png"));
  EXPECT_EQ(remove_leftover_folders(scratch.path() / "none", "tessarune-drag"), 0u);
}

TEST(RemoveLeftoverTemporaries, AMissingFolderRemovesNothing) {
  test::ScratchFolder scratch;
  EXPECT_EQ(remove_leftover_temporaries(scratch.path() / "none", SweepDepth::WithSubfolders), 0u);
}

}  // namespace
}  // namespace tr
