// The real program ended by a signal as a logout, `kill` or Ctrl+C in a terminal ends it: after
// a capture has shown its toast (so that a drag-out file exists), SIGTERM, SIGINT and SIGHUP
// each run the exit steps, which remove the drag-out folder and the tray picture's folder, and
// the program ends with the status chosen for the signal; a second signal while it ends changes
// nothing. And the start-up sweep: the folders of a copy killed outright go with the next start,
// while the folders of a copy that still runs stay.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/process_folder.h"

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kToastTitle = "Tessarune";

// The entries of `folder` whose names begin with the prefix.
std::vector<fs::path> entries_named(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) out.push_back(entry.path());
  return out;
}

// The PNG files beneath the drag-out folders in `folder`.
std::size_t drag_files_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const fs::path& drag : entries_named(folder, "tessarune-drag-")) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(drag, ignored))
      count += entry.path().extension() == ".png";
  }
  return count;
}

// The program whose tray picture's folder is in the runtime folder, from that folder's name.
std::optional<FolderOwner> tray_owner(const fs::path& runtime) {
  const auto folders = entries_named(runtime, "tessarune-tray-");
  if (folders.size() != 1) return std::nullopt;
  return folder_owner(folders[0].filename().string(), "tessarune-tray");
}

struct StopCase {
  int signal;
  int second;  // sent while the program ends on the first; 0 for none
  int status;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) {
  out << "signal " << c.signal;
  if (c.second) out << " then " << c.second;
  return out << ", status " << c.status;
}

class StopSignals : public CaptureProgramFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    // Recent captures are not kept: the signal is about the exit, not about them.
    std::ofstream(m_root + "/home/.local/share/com.dravel.tessarune/settings.json")
        << "{\"onboarded\": true, \"keepHistory\": false}\n";
    m_env["TMPDIR"] = m_root;  // the drag-out folder goes where the test can see it
    start_program();
  }
};

TEST_P(StopSignals, RunTheExitStepsAndEndWithTheChosenStatus) {
  const StopCase c = GetParam();
  const fs::path runtime = m_root + "/runtime";
  std::optional<FolderOwner> program;
  ASSERT_TRUE(eventually([&] { return (program = tray_owner(runtime)).has_value(); }, 20s))
      << "no tray picture folder named after the program:\n" << m_program->err();

  // A capture copied with Enter: its toast writes the drag-out file.
  hand_over_capture("full");
  ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kToastTitle).size() == 1; }, 15s))
      << "no toast after Enter:\n" << m_program->err();
  ASSERT_TRUE(eventually([&] { return drag_files_in(m_root) == 1; }, 15s)) << m_program->err();

  ASSERT_EQ(::kill(program->pid, c.signal), 0);
  if (c.second) {
    // The second comes once the first is being acted on: two that arrive together are taken in
    // whatever order the loop finds them.
    eventually([&] { return m_program->err().find("ending on SIG") != std::string::npos; }, 10s);
    ::kill(program->pid, c.second);
  }
  const auto status = m_program->wait(30s);
  ASSERT_TRUE(status) << "the program did not end:\n" << m_program->err();
  EXPECT_EQ(*status, c.status) << m_program->err();
  EXPECT_TRUE(entries_named(m_root, "tessarune-drag-").empty()) << "the drag-out folder stayed";
  EXPECT_TRUE(entries_named(runtime, "tessarune-tray-").empty()) << "the tray folder stayed";
}

INSTANTIATE_TEST_SUITE_P(EachSignal, StopSignals,
                         ::testing::Values(StopCase{SIGTERM, 0, 0}, StopCase{SIGINT, 0, 130},
                                           StopCase{SIGHUP, 0, 0},
                                           StopCase{SIGTERM, SIGINT, 0}),
                         [](const auto& info) {
                           const StopCase& c = info.param;
                           std::string name = c.signal == SIGTERM  ? "Term"
                                              : c.signal == SIGINT ? "Int"
                                                                   : "Hup";
                           if (c.second) name += "ThenInt";
                           return name;
                         });

using LeftoverFolders = ProgramFixture;

TEST_F(LeftoverFolders, AKilledCopysFoldersGoAtTheNextStartARunningCopysStay) {
  // A copy that keeps running, with runtime and data folders of its own but the same
  // temporary folder, and a drag-out folder there as it makes one.
  const std::string running_root = m_root + "/running";
  fs::create_directories(running_root + "/runtime");
  fs::permissions(running_root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  auto running = start({}, "", {{"TMPDIR", m_root}, {"XDG_RUNTIME_DIR", running_root + "/runtime"},
                                {"XDG_DATA_HOME", running_root + "/data"}});
  std::optional<FolderOwner> live;
  ASSERT_TRUE(eventually([&] { return (live = tray_owner(running_root + "/runtime")).has_value(); }, 30s))
      << running->err();
  const fs::path live_drag = fs::path(m_root) / ("tessarune-drag-" + std::to_string(live->pid) + "-" +
                                                 std::to_string(live->start) + "-1f");
  fs::create_directories(live_drag / "1");

  // A copy killed outright: no exit steps, its tray folder stays, and so does its drag-out one.
  const fs::path runtime = m_root + "/runtime";
  std::optional<FolderOwner> killed;
  {
    auto doomed = start({}, "", {{"TMPDIR", m_root}});
    ASSERT_TRUE(eventually([&] { return (killed = tray_owner(runtime)).has_value(); }, 30s))
        << doomed->err();
    ASSERT_EQ(::kill(killed->pid, SIGKILL), 0);
    ASSERT_TRUE(doomed->wait(10s));
  }
  const fs::path dead_tray = entries_named(runtime, "tessarune-tray-").at(0);
  const fs::path dead_drag = fs::path(m_root) / ("tessarune-drag-" + std::to_string(killed->pid) +
                                                 "-" + std::to_string(killed->start) + "-2e");
  fs::create_directories(dead_drag / "3");
  std::ofstream(dead_drag / "3" / "Tessarune.png") << "png";

  // The next start in the killed copy's folders sweeps its leftovers and keeps the running one's.
  auto next = start({}, "", {{"TMPDIR", m_root}});
  EXPECT_TRUE(eventually([&] { return !fs::exists(dead_tray) && !fs::exists(dead_drag); }, 30s))
      << "the killed copy's folders stayed:\n" << next->err();
  std::optional<FolderOwner> mine;
  EXPECT_TRUE(eventually([&] { return (mine = tray_owner(runtime)).has_value(); }, 30s));
  EXPECT_TRUE(mine && mine->pid != killed->pid);
  EXPECT_TRUE(fs::exists(live_drag / "1")) << "the running copy's drag-out folder went";
  EXPECT_EQ(entries_named(running_root + "/runtime", "tessarune-tray-").size(), 1u);
  EXPECT_FALSE(running->wait(10ms)) << running->err();
  next->terminate();
  running->terminate();
  EXPECT_EQ(next->wait(30s), 0) << next->err();
  EXPECT_EQ(running->wait(30s), 0) << running->err();
}

}  // namespace
}  // namespace tr::test
