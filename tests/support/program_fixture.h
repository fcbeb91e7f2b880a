// The real program in a home of its own, for end-to-end tests: each test gets fresh HOME,
// XDG_RUNTIME_DIR and XDG data, config and cache folders, starts the program built as
// TESSARUNE_BINARY there, and waits for its windows. Test thread only. Include it after every
// other header (it brings in Xlib through support/x11_windows.h).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/x11_windows.h"

#ifndef TESSARUNE_BINARY
#error "TESSARUNE_BINARY must name the program under test"
#endif

namespace tr::test {

// The title of the program's overlay window, built hidden at start.
inline constexpr const char* kOverlayTitle = "Tessarune capture";

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarune-e2e-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr) << "no scratch folder";
    m_root = made;
    std::filesystem::create_directories(m_root + "/home");
    std::filesystem::create_directories(m_root + "/runtime");
    ::chmod((m_root + "/runtime").c_str(), 0700);
    m_env = {{"HOME", m_root + "/home"},
             {"XDG_RUNTIME_DIR", m_root + "/runtime"},
             {"XDG_DATA_HOME", m_root + "/home/.local/share"},
             {"XDG_CONFIG_HOME", m_root + "/home/.config"},
             {"XDG_CACHE_HOME", m_root + "/home/.cache"}};
    // A user who has finished onboarding: a first run would greet with the welcome window and
    // drop the command line's action. Tests of the first run call first_run().
    const std::string data = m_root + "/home/.local/share/com.dravel.tessarune";
    std::filesystem::create_directories(data);
    std::ofstream(data + "/settings.json") << "{\"onboarded\": true}\n";
  }

  // Makes the next start a first run: no settings file at all.
  void first_run() {
    std::filesystem::remove(m_root + "/home/.local/share/com.dravel.tessarune/settings.json");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
  }

  // Starts the program with these arguments and standard input, in the test's environment
  // changed by `extra` (an empty value removes a variable).
  std::unique_ptr<ChildProcess> start(std::vector<std::string> args = {},
                                      const std::string& input = "",
                                      const std::map<std::string, std::string>& extra = {}) {
    args.insert(args.begin(), TESSARUNE_BINARY);
    auto env = m_env;
    for (const auto& [name, value] : extra) env[name] = value;
    return std::make_unique<ChildProcess>(args, env, m_root, input);
  }

  // Starts a second program with these arguments: it hands them to the running one and ends.
  void hand_over(std::vector<std::string> args) {
    auto second = start(std::move(args));
    ASSERT_EQ(second->wait(std::chrono::seconds(15)), 0) << second->err();
  }

  // A window with that title once there is one (the one on screen when there is one), or none
  // once the limit has passed.
  static std::optional<XWindowFacts> wait_for_window(const std::string& title,
                                                     std::chrono::milliseconds limit) {
    X11Windows screen;
    std::optional<XWindowFacts> found;
    eventually([&] { return screen.ok() && (found = screen.look(title)).has_value(); }, limit);
    return found;
  }

  std::string m_root;
  std::map<std::string, std::string> m_env;
};

// The program started by the test with the screen as another client sees it, for tests that
// capture: SetUp of the test covers the screen as it needs and calls start_program().
class CaptureProgramFixture : public ProgramFixture {
 protected:
  // The line the program logs once the main overlay's page has its frame on screen.
  static constexpr const char* kFrameOnScreen = "frame on screen after overlay shown";

  void TearDown() override {
    m_screen.uncover();
    m_program.reset();
    ProgramFixture::TearDown();
  }

  // Starts the program and waits until it has made its overlay window (built hidden).
  void start_program() {
    using namespace std::chrono_literals;
    m_program = start();
    ASSERT_TRUE(m_program->started());
    ASSERT_TRUE(eventually([&] { return !m_screen.find(kOverlayTitle).empty(); }, 30s))
        << "the program never made its overlay window:\n" << m_program->err();
  }

  // Hands `--capture <mode>` to the running program and waits until the main overlay's page
  // has its frame on screen.
  void hand_over_capture(const std::string& mode) {
    using namespace std::chrono_literals;
    const std::size_t logged = m_program->err().size();  // a frame of an earlier capture
    hand_over({"--capture", mode});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_program->wait_for_err(kFrameOnScreen, 20s, logged))
        << "the overlay page never showed its frame:\n" << m_program->err();
  }

  X11Windows m_screen;
  std::unique_ptr<ChildProcess> m_program;
};

}  // namespace tr::test
