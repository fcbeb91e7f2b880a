#include "app/setup.h"

#include <thread>

#include "app/cli_actions.h"
#include "app/data_folder.h"

namespace tr::app {

Status setup_app(shell::App& app, const CliAction& action) {
  auto folder = app_data_folder(std::nullopt);
  if (!folder) return fail(folder.error());

  // Greeting or command-line action.
  if (!action.is<CliAction::None>()) std::thread(cli_action_after_pause, std::ref(app), action).detach();
  return {};
}

}  // namespace tr::app
