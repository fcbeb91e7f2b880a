/*
 * These tests start real processes with launch_app, from desktop entries and from plain
 * executables, and learn what happened from files the started scripts leave in a scratch folder. A
 * started process runs on its own, so a test first waits with appears() and then reads the file.
 * The returned pid, programs and startup id are checked against what the process itself saw, and
 * failed starts against their error text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_launcher.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

namespace fs = std::filesystem;

// Waits at most 400 times 25 ms, about 10 seconds. Only existence is checked, so scripts whose
// output is read write to a temporary name and rename it when done.
bool appears(const fs::path& file) {
  for (int i = 0; i < 400 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fs::exists(file);
}

TEST(SendLaunch, ALauncherStartsItsExecLineInItsFolder) {
  test::ScratchFolder scratch;
  const fs::path entry = scratch.path() / "where.desktop";
  // After both rounds of unescaping the shell sees "echo $#" and prints its number of arguments,
  // which is 0 because %U is dropped.
  test::write_text(entry, "[Desktop Entry]\nType=Application\nName=Where\nPath=" +
                              scratch.path().string() +
                              "\nExec=/bin/sh -c \"pwd > w.tmp; echo \\\\$# >> w.tmp; mv w.tmp where.txt\" %U\n");
  auto launched = launch_app(entry);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_GT(launched->pid, 0);
  ASSERT_EQ(launched->programs.size(), 1u);
  // /bin/sh is often a symbolic link, so the reported program is compared with the resolved path.
  EXPECT_EQ(launched->programs[0], fs::canonical("/bin/sh"));
  ASSERT_TRUE(appears(scratch.path() / "where.txt"));
  // The folder, and no file arguments in place of %U.
  EXPECT_EQ(test::read_text(scratch.path() / "where.txt"), scratch.path().string() + "\n0\n");
}

TEST(SendLaunch, AProgramStartsAsItIsAndFailuresCarryTheSystemsReason) {
  test::ScratchFolder scratch;
  const fs::path program = scratch.path() / "tool";
  // The script finds its own folder through $0, so it does not depend on the working directory it
  // is given.
  test::write_text(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  ::chmod(program.c_str(), 0755);
  auto launched = launch_app(program);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(launched->programs, std::vector<fs::path>{program});
  EXPECT_TRUE(appears(scratch.path() / "ran"));

  const fs::path text = scratch.path() / "notes.txt";
  // This file is never made executable, so starting it fails with error 13; the missing file below
  // fails with error 2.
  test::write_text(text, "words");
  EXPECT_EQ(launch_app(text).error(), "Permission denied (os error 13)");
  EXPECT_EQ(launch_app(scratch.path() / "gone").error(), "No such file or directory (os error 2)");
  // The entry itself is well formed, but its type is Link, so it is refused with the launcher's
  // own sentence and not a system error.
  const fs::path link = scratch.path() / "link.desktop";
  test::write_text(link, "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n");
  EXPECT_EQ(launch_app(link).error(), "the desktop entry describes no application to start");

  EXPECT_EQ(app_file_kind(program), AppFileKind::Program);
  EXPECT_EQ(app_file_kind(text), AppFileKind::NotAnApp);
  EXPECT_EQ(app_file_kind(link), AppFileKind::NotAnApp);
  EXPECT_EQ(app_file_kind(scratch.path()), AppFileKind::NotAnApp);  // a folder
}

// Without a display, so the ids hold a count where the server's time would be (the end-to-end
// test of Send sees the times).
TEST(SendLaunch, EachStartGetsAStartupIdOfItsOwnInItsEnvironment) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("DISPLAY", std::nullopt);
  env.set("DESKTOP_STARTUP_ID", "inherited-from-our-own-start");
  const fs::path program = scratch.path() / "tell";
  // The script writes the id without a line break and then the number of such entries in its
  // environment. The file therefore reads as the id followed by "1", and an inherited entry left
  // beside the new one would give 2.
  test::write_text(program,
                   "#!/bin/sh\nprintf '%s' \"$DESKTOP_STARTUP_ID\" > \"$(dirname \"$0\")/id.tmp\"\n"
                   "env | grep -c '^DESKTOP_STARTUP_ID=' >> \"$(dirname \"$0\")/id.tmp\"\n"
                   "mv \"$(dirname \"$0\")/id.tmp\" \"$(dirname \"$0\")/id-$1\"\n");
  ::chmod(program.c_str(), 0755);
  // The buffer is zeroed and its last byte is kept out of the call, so the name ends in a NUL even
  // at full length.
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  // The id starts with the program's file name, process id and host: a program "prog" with pid 42
  // on "box" gives "prog-42-box-". What follows must be digits only.
  const std::string prefix = fs::read_symlink("/proc/self/exe").filename().string() + "-" +
                             std::to_string(::getpid()) + "-" + host + "-";
  std::set<std::string> ids;
  for (const char* start : {"1", "2", "3"}) {
    // A launcher file, so that the script learns which start it is.
    const fs::path entry = scratch.path() / "tell.desktop";
    test::write_text(entry, "[Desktop Entry]\nType=Application\nName=Tell\nExec=" +
                                program.string() + " " + start + "\n");
    auto launched = launch_app(entry);
    ASSERT_TRUE(launched) << launched.error();
    const fs::path told = scratch.path() / (std::string("id-") + start);
    ASSERT_TRUE(appears(told));
    // The one variable, ours in place of the inherited one.
    EXPECT_EQ(test::read_text(told), launched->startup_id + "1\n");
    const std::string& id = launched->startup_id;
    ASSERT_EQ(id.rfind(prefix, 0), 0u) << id << " vs " << prefix;
    const std::string count = id.substr(prefix.size());
    ASSERT_FALSE(count.empty()) << id;
    EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << id;
    // insert() reports false for an id seen before, so this fails if two starts share one.
    EXPECT_TRUE(ids.insert(id).second) << id;
  }
  // The new id goes to the child alone; the variable in this process must stay as it was.
  EXPECT_STREQ(std::getenv("DESKTOP_STARTUP_ID"), "inherited-from-our-own-start");
}

}  // namespace
}  // namespace tr::platform
