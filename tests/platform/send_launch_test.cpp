#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/app_launcher.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

namespace fs = std::filesystem;

bool appears(const fs::path& file) {
  for (int i = 0; i < 400 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fs::exists(file);
}

TEST(SendLaunch, ALauncherStartsItsExecLineInItsFolder) {
  test::ScratchFolder scratch;
  const fs::path entry = scratch.path() / "where.desktop";
  test::write_text(entry, "[Desktop Entry]\nType=Application\nName=Where\nPath=" +
                              scratch.path().string() +
                              "\nExec=/bin/sh -c \"pwd > w.tmp; echo \\\\$# >> w.tmp; mv w.tmp where.txt\" %U\n");
  auto launched = launch_app(entry);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_GT(launched->pid, 0);
  ASSERT_EQ(launched->programs.size(), 1u);
  EXPECT_EQ(launched->programs[0], fs::canonical("/bin/sh"));
  ASSERT_TRUE(appears(scratch.path() / "where.txt"));
  // The folder, and no file arguments in place of %U.
  EXPECT_EQ(test::read_text(scratch.path() / "where.txt"), scratch.path().string() + "\n0\n");
}

TEST(SendLaunch, AProgramStartsAsItIsAndFailuresCarryTheSystemsReason) {
  test::ScratchFolder scratch;
  const fs::path program = scratch.path() / "tool";
  test::write_text(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  ::chmod(program.c_str(), 0755);
  auto launched = launch_app(program);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(launched->programs, std::vector<fs::path>{program});
  EXPECT_TRUE(appears(scratch.path() / "ran"));

  const fs::path text = scratch.path() / "notes.txt";
  test::write_text(text, "words");
  EXPECT_EQ(launch_app(text).error(), "Permission denied (os error 13)");
  EXPECT_EQ(launch_app(scratch.path() / "gone").error(), "No such file or directory (os error 2)");
  const fs::path link = scratch.path() / "link.desktop";
  test::write_text(link, "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n");
  EXPECT_EQ(launch_app(link).error(), "the desktop entry describes no application to start");

  EXPECT_EQ(app_file_kind(program), AppFileKind::Program);
  EXPECT_EQ(app_file_kind(text), AppFileKind::NotAnApp);
  EXPECT_EQ(app_file_kind(link), AppFileKind::NotAnApp);
  EXPECT_EQ(app_file_kind(scratch.path()), AppFileKind::NotAnApp);  // a folder
}

}  // namespace
}  // namespace tr::platform
