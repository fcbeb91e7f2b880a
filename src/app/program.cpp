#include "app/program.h"

#include <cstdio>
#include <cstdlib>

#include "app/commands.h"
#include "base/log.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"

namespace tr::app {

namespace {

bool sandbox_wanted() {
  // Systems without user namespaces cannot run the web-process sandbox.
  const char* off = std::getenv("TESSARUNE_NO_SANDBOX");
  return !(off && *off && std::string(off) != "0");
}

}  // namespace

int run_program(const std::vector<std::string>& /*args*/) {
  static shell::CommandTable table;
  register_commands(table);
  table.freeze();

  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.start_windows.push_back(config::start_window());
  config.commands = &table;
  config.sandbox = sandbox_wanted();

  auto app = shell::create_app(std::move(config));
  if (!app) {
    std::fprintf(stderr, "error while building Tessarune: %s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}

}  // namespace tr::app
