// Run events with the real shell: closing the last window never ends the program; an exit with
// a code goes ahead and runs the exit steps, which remove the agents folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "ai/mcp_handlers.h"
#include "app/app_state.h"
#include "app/run_events.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"

namespace tr::app {
namespace {

using namespace std::chrono_literals;

TEST(RunEvents, LastWindowClosingKeepsTheProgramAndAnExitCodeEndsIt) {
  char pattern[] = "/tmp/tessarune-run-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  auto agents = ai::agents_folder();
  ASSERT_TRUE(agents);
  std::filesystem::create_directories(*agents);

  shell::CommandTable table;
  table.freeze();
  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  shell::WindowSettings only;
  only.label = "settings";
  only.url = "bench.html?role=first";
  config.start_windows = {only};
  config.commands = &table;
  auto made = shell::create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  manage_app_state(app, std::make_shared<AppState>());

  std::vector<std::pair<shell::RunEvent::Kind, std::optional<int>>> seen;
  std::vector<bool> refused;
  app.set_run_event_handler([&](shell::RunEvent& event) {
    on_run_event(app, event);
    seen.emplace_back(event.kind, event.code);
    refused.push_back(event.refused);
  });

  app.post_main([&app] { app.window("settings")->destroy(); });
  // Once the window has gone, ask for the exit with code 0 from another thread.
  std::thread quitter([&app] {
    std::this_thread::sleep_for(300ms);
    app.exit(0);
  });
  const int code = app.run();
  quitter.join();

  EXPECT_EQ(code, 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, shell::RunEvent::Kind::ExitRequested);
  EXPECT_FALSE(seen[0].second) << "the last window closing carries no code";
  EXPECT_TRUE(refused[0]);
  EXPECT_EQ(seen[1].first, shell::RunEvent::Kind::ExitRequested);
  EXPECT_EQ(seen[1].second, 0);
  EXPECT_FALSE(refused[1]);
  EXPECT_EQ(seen[2].first, shell::RunEvent::Kind::Exit);
  EXPECT_FALSE(std::filesystem::exists(*agents)) << "the exit steps remove the agents folder";
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tr::app
