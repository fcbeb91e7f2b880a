// A process killed at any moment of a save leaves either no file or the whole file under the
// final name: a capture of a few megabytes, and timings.json. The temporary file a kill leaves
// behind is gone after the next start's sweep.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <span>
#include <thread>

#include "base/atomic_file.h"
#include "base/text.h"
#include "capture/saving/leftover_files.h"
#include "capture/saving/save_capture.h"
#include "capture/saving/timings.h"
#include "support/save_fixtures.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

namespace fs = std::filesystem;
using settings::Compression;
using settings::SaveFormat;

// Runs `save` over and over in a child process and kills it shortly after it has begun writing
// a file in `folder` (seen through inotify), at a random moment within `window`.
// Answers false when no write began within a few seconds.
bool kill_while_writing(const fs::path& folder, const std::function<void()>& save,
                        std::chrono::microseconds window, std::mt19937& random) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY) < 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) save();
  }
  bool began = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  alignas(inotify_event) char events[4096];
  while (!began && std::chrono::steady_clock::now() < give_up) {
    pollfd wait{watch, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    began = ::read(watch, events, sizeof events) > 0;
  }
  if (began)
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (window.count() + 1)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(watch);
  return began;
}

bool is_temporary(const std::string& name) { return parse_temporary_name(name).has_value(); }

// At least kMinKills, and more up to kMaxKills while the test is within its time. Under the
// address sanitizer each fork copies its shadow mappings, which takes about a second: fewer kills.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kMinKills = 8, kMaxKills = 16;
#else
constexpr int kMinKills = 100, kMaxKills = 200;
#endif
bool more_kills(int done, std::chrono::steady_clock::time_point end) {
  return done < kMinKills || (done < kMaxKills && std::chrono::steady_clock::now() < end);
}

TEST(SaveKill, ACaptureIsWholeOrAbsentUnderItsNameAndTheSweepTakesTheRest) {
  test::ScratchFolder scratch;
  const fs::path data = scratch.path() / "data";
  const fs::path folder = scratch.path() / "shots";
  fs::create_directories(data);
  fs::create_directories(folder);
  // A capture of about 8 MB, encoded once; the children repeat the writing step of its save.
  auto reference = save_capture(test::photo_picture(1900, 1800), scratch.path() / "reference",
                                "Shot", SaveFormat::Png, Compression::Low, 1.0f, std::nullopt);
  ASSERT_TRUE(reference);
  const std::string whole = test::read_text(reference->path);
  ASSERT_GT(whole.size(), 7'000'000u);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(whole.data()),
                                            whole.size());
  const auto save = [&] { (void)write_capture_file(folder, "Shot", "png", bytes); };
  // How long writing it takes here.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(write_file_atomically(scratch.path() / "timed", whole));
  const auto write_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  const auto window = std::max(std::chrono::microseconds(2000), write_time);

  std::mt19937 random(9001);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  int kills = 0, left_temporary = 0, left_whole = 0;
  while (more_kills(kills, end)) {
    const int kill = ++kills;
    ASSERT_TRUE(kill_while_writing(folder, save, window, random)) << kill;
    for (const std::string& name : test::names_in(folder)) {
      if (is_temporary(name)) {
        ++left_temporary;
        continue;
      }
      ++left_whole;
      ASSERT_TRUE(starts_with(name, "Shot") && name.ends_with(".png")) << name;
      const std::string found = test::read_text(folder / name);
      ASSERT_EQ(found.size(), whole.size()) << "after kill " << kill << ": " << name;
      ASSERT_TRUE(found == whole) << "after kill " << kill << ": " << name;
      fs::remove(folder / name);
    }
    remove_leftover_files(data, folder);
    ASSERT_EQ(test::names_in(folder), std::set<std::string>{}) << "after kill " << kill;
  }
  RecordProperty("kills", kills);
  RecordProperty("temporary_files_left", left_temporary);
  RecordProperty("whole_files_left", left_whole);
  // Most kills land while the file is being written.
  EXPECT_GE(left_temporary, kills / 3);
}

TEST(SaveKill, TimingsAreAWholeRecordAfterAnyKillAndTheSweepTakesTheRest) {
  test::ScratchFolder scratch;
  const fs::path data = scratch.path() / "com.dravel.tessarune";
  const fs::path path = data / "timings.json";
  fs::create_directories(data);
  // Near the 50 samples of each series, so the record is as long as it gets.
  for (std::uint64_t ms = 1; ms <= 60; ++ms) {
    record_everyday_timing(path, TimingSeries::ShortcutToScreen, 100000 + ms);
    record_everyday_timing(path, TimingSeries::SelectionToClipboard, 200000 + ms);
  }
  const auto started = std::chrono::steady_clock::now();
  record_everyday_timing(path, TimingSeries::ShortcutToScreen, 123456);
  const auto record_time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  const auto window = std::max(std::chrono::microseconds(500), record_time);

  std::mt19937 random(31337);
  std::uint64_t sample = 0;
  const auto record = [&] {
    record_everyday_timing(path, sample % 2 ? TimingSeries::ShortcutToScreen
                                            : TimingSeries::SelectionToClipboard,
                           300000 + sample);
    ++sample;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int kills = 0, left_temporary = 0;
  while (more_kills(kills, end)) {
    const int kill = ++kills;
    ASSERT_TRUE(kill_while_writing(data, record, window, random)) << kill;
    const std::set<std::string> names = test::names_in(data);
    for (const std::string& name : names) left_temporary += is_temporary(name) ? 1 : 0;
    const auto timings = parse_timings(test::read_text(path));
    ASSERT_TRUE(timings) << "after kill " << kill << ": " << test::read_text(path);
    EXPECT_EQ(timings->shortcut_to_screen.size(), kTimingSamples);
    EXPECT_EQ(timings->selection_to_clipboard.size(), kTimingSamples);

    remove_leftover_files(data, std::nullopt);
    ASSERT_EQ(test::names_in(data), std::set<std::string>{"timings.json"}) << "after kill " << kill;
  }
  RecordProperty("kills", kills);
  RecordProperty("temporary_files_left", left_temporary);
  EXPECT_GE(left_temporary, kills / 3);
}

}  // namespace
}  // namespace tr::capture
