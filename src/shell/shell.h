// Building the application shell. Called once, on the thread that becomes the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "shell/window.h"

namespace tr::shell {

struct ShellConfig {
  const config::AssetTable* pages = nullptr;      // served at the page origin
  std::string content_security_policy;            // sent with every page
  std::vector<WindowSettings> start_windows;      // built with the application
  const CommandTable* commands = nullptr;         // the program's commands
  bool sandbox = true;                            // the web process sandbox (bubblewrap)
  std::string data_folder;                        // web view storage lives below it
};

// Initialises the toolkit and answers the application; failures are sentences.
Result<std::unique_ptr<App>> create_app(ShellConfig config);

}  // namespace tr::shell
