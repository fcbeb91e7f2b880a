#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "platform/app_launcher.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct Entry {
  std::string name;                    // the folder under the fake /proc
  std::optional<std::string> stat;     // <name>/stat
  std::optional<std::string> exe;      // where <name>/exe points
  std::optional<std::string> environ;  // <name>/environ, NUL-separated
};

struct Expected {
  int parent;
  std::optional<fs::path> program;
  std::optional<std::string> startup_id;
};

TEST(ProcessList, ReadsParentsProgramsAndStartupIdsFromAProcLikeFolder) {
  const std::string big(20000, 'x');  // an environment far longer than one read
  const Entry entries[] = {
      {"500", "500 (claude-web) S 100 500 500 0", "/usr/bin/dash",
       "HOME=/home/u\0DESKTOP_STARTUP_ID=tessarune-100-box-_TIME5000\0LANG=C\0"s},
      // A command with blanks and parentheses: the last ')' ends it.
      {"501", "501 (a) S 7 (b)) R 500 501 500 0", "/opt/fake/fake app",
       "X=DESKTOP_STARTUP_ID=not-this\0DESKTOP_STARTUP_ID=tessarune-100-box-_TIME5000"s},
      // The first of repeated entries counts, as for getenv; an empty value is none.
      {"502", "502 (two) S 501 1 1 0", "/opt/fake/two",
       "DESKTOP_STARTUP_ID=first\0DESKTOP_STARTUP_ID=second\0"s},
      {"503", "503 (empty) S 1 1 1 0", std::nullopt, "DESKTOP_STARTUP_ID=\0A=1\0"s},
      // Another user's process: neither its program nor its environment can be read.
      {"504", "504 (theirs) S 1 1 1 0", std::nullopt, std::nullopt},
      {"505", "505 (long env) S 1 1 1 0", "/usr/bin/long",
       "BIG=" + big + "\0DESKTOP_STARTUP_ID=late\0"s},
      // Gone while being read, cut short, or not a process at all.
      {"506", std::nullopt, "/usr/bin/gone", std::nullopt},
      {"507", "507 (cut", "/usr/bin/cut", std::nullopt},
      {"self", "1 (self) S 0 0 0 0", "/usr/bin/self", std::nullopt},
      {"12x", "12 (odd) S 1 1 1 0", std::nullopt, std::nullopt},
  };
  const std::map<int, Expected> expected = {
      {500, {100, "/usr/bin/dash", "tessarune-100-box-_TIME5000"}},
      {501, {500, "/opt/fake/fake app", "tessarune-100-box-_TIME5000"}},
      {502, {501, "/opt/fake/two", "first"}},
      {503, {1, std::nullopt, std::nullopt}},
      {504, {1, std::nullopt, std::nullopt}},
      {505, {1, "/usr/bin/long", "late"}},
  };

  test::ScratchFolder scratch;
  const fs::path proc = scratch.path() / "proc";
  for (const auto& entry : entries) {
    const fs::path folder = proc / entry.name;
    fs::create_directories(folder);
    if (entry.stat) test::write_text(folder / "stat", *entry.stat + "\n");
    if (entry.exe) fs::create_symlink(*entry.exe, folder / "exe");
    if (entry.environ) test::write_text(folder / "environ", *entry.environ);
  }

  const auto records = list_processes_in(proc);
  std::map<int, ProcessRecord> by_pid;
  for (const auto& record : records) EXPECT_TRUE(by_pid.emplace(record.pid, record).second);
  ASSERT_EQ(by_pid.size(), expected.size());
  for (const auto& [pid, want] : expected) {
    ASSERT_TRUE(by_pid.count(pid)) << pid;
    const ProcessRecord& got = by_pid.at(pid);
    EXPECT_EQ(got.parent, want.parent) << pid;
    EXPECT_EQ(got.program, want.program) << pid;
    EXPECT_EQ(got.startup_id, want.startup_id) << pid;
  }
  EXPECT_TRUE(list_processes_in(scratch.path() / "none").empty());
}

TEST(ProcessList, AStartedProcessShowsItsStartsIdInTheRealProcFolder) {
  test::ScratchFolder scratch;
  const fs::path program = scratch.path() / "waits";
  test::write_text(program, "#!/bin/sh\nexec sleep 30\n");
  fs::permissions(program, fs::perms::owner_all);
  auto launched = launch_app(program);
  ASSERT_TRUE(launched) << launched.error();

  // Once the script has become sleep, which kept the environment it was given.
  std::optional<ProcessRecord> started;
  for (int i = 0; i < 400; ++i) {
    for (const auto& process : list_processes())
      if (process.pid == launched->pid && process.program &&
          process.program->filename() == "sleep")
        started = process;
    if (started) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::kill(launched->pid, SIGKILL);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->parent, own_pid());
  EXPECT_FALSE(launched->startup_id.empty());
  EXPECT_EQ(started->startup_id, launched->startup_id);
}

}  // namespace
}  // namespace tr::platform
