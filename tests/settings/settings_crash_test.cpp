// A process killed at any moment of a save leaves settings.json as one whole record.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

// Records whose files differ in size from a few hundred bytes to about a hundred kilobytes,
// so that a file cut short or mixed from two saves could not read as any of them.
std::vector<Settings> records_of_many_sizes() {
  Settings small;
  small.sound = false;
  Settings middle;
  for (int i = 0; i < 60; ++i)
    middle.send_apps.push_back(SendEntry{"app" + std::to_string(i), i % 2 == 0, false, "App", "/opt/app"});
  Settings large;
  large.language = "de";
  large.colors.assign(8000, "#abcdef");
  return {small, middle, large};
}

TEST(SettingsCrash, AKillAtAnyMomentOfASaveLeavesAWholeRecord) {
  test::ScratchFolder folder;
  const std::filesystem::path path = folder.path() / "settings.json";
  const auto records = records_of_many_sizes();
  ASSERT_TRUE(save_settings_file(path, records[0]).has_value());

  std::mt19937 random(424242);
  constexpr int kMinKills = 100, kMaxKills = 400, kMinSaves = 300;
  int kills = 0;
  long saves = 0;
  while (kills < kMaxKills && (kills < kMinKills || saves < kMinSaves)) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(pipe_fds[0]);
      for (std::size_t i = kills;; ++i) {
        if (save_settings_file(path, records[i % records.size()])) (void)!::write(pipe_fds[1], "s", 1);
      }
    }
    ::close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) saves += n;
    ::close(pipe_fds[0]);
    ++kills;

    auto read = parse_settings_text(test::read_text(path));
    ASSERT_TRUE(read.has_value()) << "after kill " << kills << ": " << read.error();
    EXPECT_TRUE(*read == records[0] || *read == records[1] || *read == records[2])
        << "after kill " << kills;
  }
  RecordProperty("kills", kills);
  RecordProperty("saves", static_cast<int>(saves));
  EXPECT_GE(kills, kMinKills);
}

}  // namespace
}  // namespace tr::settings
