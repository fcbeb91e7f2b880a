// The commands of the overlay claim, share links, sync, the save folder and the program itself,
// overlay pages that report the overlay:released events they hear.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "app/commands.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"
#include "support/main_thread_calls.h"

namespace tr::app {
namespace {

using namespace std::chrono_literals;
using shell::Json;

// Runs the program's own commands in a real shell app with three overlay pages, and checks both
// the answers and which pages hear of a change of claim. Two command tables are kept apart: the
// test calls m_commands directly through test::call_on_main, while the app is given m_test, so its
// pages report back through `ready` and `saw`. The main thread stays in app.run() while a second
// thread plays the steps and finally asks the app to exit. What the pages heard collects in
// m_seen, which is emptied after each look so that one step's events don't count for the next.
class TableCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", "/tmp/tessarune-table-commands-data", 1);
    // XDG_DATA_HOME is set before this, so a command that looks up the data folder finds the
    // test's folder and not the user's.
    register_commands(m_commands);
    m_test.add("ready", shell::Runs::Main, [this](shell::App&, shell::Invoke&) -> Result<shell::Answer> {
      ++m_ready;
      return shell::Answer::null();
    });
    // Joins label and payload into one string, such as `overlay-1 {"locked":true}`. Being a set,
    // m_seen ignores the order in which pages report and folds repeats into one entry.
    m_test.add("saw", shell::Runs::Main, [this](shell::App&, shell::Invoke& in) -> Result<shell::Answer> {
      std::lock_guard lock(m_mutex);
      m_seen.insert(in.args["label"].get<std::string>() + " " + in.args["payload"].dump());
      return shell::Answer::null();
    });
    m_test.freeze();
  }

  // Runs a command of the table on the main thread as the window `label` would call it.
  std::pair<bool, Json> call(shell::App& app, const std::string& command, Json args,
                             const std::string& label = "overlay") {
    auto answer = test::call_on_main(m_commands, app, command, std::move(args), label);
    return answer ? std::make_pair(true, answer->json) : std::make_pair(false, Json(answer.error()));
  }

  // A report travels from page to main thread on its own time, and some steps expect silence, so
  // this waits a fixed time instead of for a first entry. The lock is taken only after the sleep,
  // or `saw` would block the main thread meanwhile.
  std::set<std::string> seen_after_settling() {
    std::this_thread::sleep_for(400ms);
    std::lock_guard lock(m_mutex);
    auto out = m_seen;
    m_seen.clear();
    return out;
  }

  shell::CommandTable m_commands, m_test;
  // Raised on the main thread and polled from the scenario thread, hence atomic.
  std::atomic<int> m_ready{0};
  std::mutex m_mutex;
  std::set<std::string> m_seen;
};

shell::WindowSettings overlay(const std::string& label) {
  shell::WindowSettings s;
  s.label = label;
  s.url = "claim.html?label=" + label;
  s.width = 200;
  s.height = 150;
  return s;
}

TEST_F(TableCommands, AnswerAsTheirRulesSay) {
  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.start_windows = {overlay("overlay"), overlay("overlay-1"), overlay("overlay-2")};
  config.commands = &m_test;
  auto made = shell::create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  auto state = std::make_shared<AppState>();
  app::manage_app_state(app, state);
  {
    // overlay-2 gets no frame on purpose, since a later step needs an overlay without one. The
    // block ends the lock before the scenario starts.
    auto frames = state->frames.lock();
    (**frames)["overlay"] = {};
    (**frames)["overlay-1"] = {};
  }
  // Copies the holder out under the lock; an empty optional means that nobody holds the claim.
  auto claim = [&] {
    auto held = state->claim.lock();
    return **held;
  };

  // Needs its own thread because the commands run on the main thread, which app.run() occupies.
  std::thread scenario([&] {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (m_ready < 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(m_ready, 3) << "the overlay pages did not start";

    auto r = call(app, "overlay_claim", {{"locked", true}}, "overlay");
    EXPECT_TRUE(r.first) << r.second;
    EXPECT_EQ(claim(), "overlay");
    EXPECT_EQ(seen_after_settling(),
              (std::set<std::string>{"overlay-1 {\"locked\":true}", "overlay-2 {\"locked\":true}"}));

    // Released by an overlay that does not hold the claim: the holder keeps it, all others hear.
    r = call(app, "overlay_claim", {{"locked", false}}, "overlay-1");
    EXPECT_TRUE(r.first);
    EXPECT_EQ(claim(), "overlay");
    EXPECT_EQ(seen_after_settling(),
              (std::set<std::string>{"overlay {\"locked\":false}", "overlay-2 {\"locked\":false}"}));

    // No frozen frame for this overlay: nothing changes and nobody hears.
    r = call(app, "overlay_claim", {{"locked", true}}, "overlay-2");
    EXPECT_TRUE(r.first);
    EXPECT_EQ(claim(), "overlay");
    EXPECT_TRUE(seen_after_settling().empty());

    // The text "true" is not converted to a boolean: the call fails before anything is announced.
    r = call(app, "overlay_claim", {{"locked", "true"}}, "overlay-1");
    EXPECT_EQ(r, std::make_pair(false, Json("invalid args `locked` for command `overlay_claim`: "
                                            "invalid type: string \"true\", expected a boolean")));
    EXPECT_TRUE(seen_after_settling().empty());

    // The same release that left the claim alone when overlay-1 sent it clears it when the holder
    // does.
    r = call(app, "overlay_claim", {{"locked", false}}, "overlay");
    EXPECT_FALSE(claim().has_value());

    ::setenv("APPIMAGE", "", 1);
    EXPECT_EQ(call(app, "agent_program", Json::object()), std::make_pair(true, Json("")));
    ::unsetenv("APPIMAGE");
    // With APPIMAGE set, the answer was its value; without it, the answer names the running test
    // program.
    r = call(app, "agent_program", Json::object());
    EXPECT_TRUE(r.first && r.second.get<std::string>().find("table_commands_e2e") != std::string::npos)
        << r.second;

    EXPECT_EQ(call(app, "open_url", {{"url", "https://tessarune.app"}}),
              std::make_pair(false, Json("That link can't be opened from here.")));
    EXPECT_EQ(call(app, "open_url", {{"url", "http://tessarune.app/"}}),
              std::make_pair(false, Json("That link can't be opened from here.")));
    const Json expiry_sentence("Choose how long the link lasts: 1 day, 30 days, 1 year or lifetime.");
    // The expiry must match exactly: "1D" is refused, while "1d" below gets past this check and
    // fails only because nothing was copied.
    EXPECT_EQ(call(app, "start_share_link", {{"expiry", "1D"}}), std::make_pair(false, expiry_sentence));
    EXPECT_EQ(call(app, "start_share_link", {{"expiry", "one day"}}), std::make_pair(false, expiry_sentence));
    EXPECT_EQ(call(app, "start_share_link", {{"expiry", "1d"}, {"password", ""}}),
              std::make_pair(false, Json("Nothing was copied.")));
    EXPECT_EQ(call(app, "copy_share_link", {{"id", "abc"}}),
              std::make_pair(false, Json("That link has expired or was deleted.")));
    EXPECT_EQ(call(app, "share_links", Json::object()), std::make_pair(true, Json::array()));
    EXPECT_EQ(call(app, "sync_code", Json::object()),
              std::make_pair(false, Json("Sync is off on this computer. Turn it on first.")));
    // Sync is already off here, as the call before shows, yet turning it off still succeeds, with
    // a null answer.
    EXPECT_EQ(call(app, "sync_turn_off", Json::object()), std::make_pair(true, Json()));
    app.exit(0);
  });
  EXPECT_EQ(app.run(), 0);
  // The scenario captures this function's locals by reference, so it must finish before they go.
  scenario.join();
}

}  // namespace
}  // namespace tr::app
