#include "app/setup.h"

#include <thread>

#include "app/cli_actions.h"
#include "app/data_folder.h"
#include "app/tray_menu.h"
#include "library/recent_menu.h"
#include "platform/tray.h"

namespace tr::app {

Status setup_app(shell::App& app, const CliAction& action) {
  auto folder = app_data_folder(std::nullopt);
  if (!folder) return fail(folder.error());

  // Tray menu, its Recent captures submenu, the update:ready listener, then the icon.
  auto tray = platform::create_tray();
  if (!tray) return fail(tray.error());
  if (auto built = build_tray_menu(app, *tray); !built) return fail(built.error());
  library::refresh_recent_menu(app);
  on_update_ready(app);
  if (auto icon = build_tray_icon(app); !icon) return fail(icon.error());

  // Greeting or command-line action.
  if (!action.is<CliAction::None>()) std::thread(cli_action_after_pause, std::ref(app), action).detach();
  return {};
}

}  // namespace tr::app
