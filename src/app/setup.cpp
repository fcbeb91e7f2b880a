#include "app/setup.h"

#include <chrono>

#include "ai/agents_folder.h"
#include "ai/mcp_handlers.h"
#include "app/cli_actions.h"
#include "app/recent_menu.h"
#include "app/stop_signals.h"
#include "app/tray_menu.h"
#include "base/log.h"
#include "capture/saving/leftover_files.h"
#include "config/data_folder.h"
#include "delivery/drag_files.h"
#include "platform/tray.h"
#include "settings/login_item.h"
#include "settings/onboarding.h"
#include "settings/prefs.h"
#include "settings/settings_file.h"
#include "settings/shortcuts.h"
#include "shell/native_texts.h"
#include "updates/update_check.h"
#include "updates/updates.h"

namespace tr::app {

namespace {

settings::SettingsEffects settings_effects() {
  settings::SettingsEffects effects;
  effects.register_capture_shortcuts = settings::register_capture_shortcuts;
  effects.refresh_tray_accelerators = settings::refresh_tray_accelerators;
  effects.retranslate_native_ui = shell::retranslate_native_ui;
  effects.native_ui_language = [](const std::string& setting) { return shell::native_ui_language(setting); };
  return effects;
}

// Starting the web engine for the first page holds the main loop for a while; it waits until
// the tray has had time to reach the desktop.
constexpr std::chrono::milliseconds kPreloadAfterTray{100};

void preload_overlay(shell::App& app, const shell::WindowSettings& settings) {
  auto made = app.create_window(settings);
  if (!made) {
    log::error("tessarune_lib", "could not build the capture window: {}", made.error());
    return;
  }
  // The page lays itself out for the primary display ahead of the first capture.
  for (const shell::Display& d : app.displays())
    if (d.primary) {
      (*made)->warm_up(d.bounds.width, d.bounds.height);
      break;
    }
}

}  // namespace

Status setup_app(shell::App& app, const CliAction& action, shell::WindowSettings overlay) {
  // A stop signal ends the program as Quit does, with the exit steps.
  exit_on_stop_signals(app);

  // 2-3. The data folder and the settings in it.
  auto folder = config::app_data_folder(std::nullopt);
  if (!folder) return fail(folder.error());
  const auto settings_path = *folder / settings::kSettingsFileName;
  settings::Settings loaded = settings::load_settings(settings_path);

  // 5. The capture shortcuts of the loaded settings, with no previous set.
  std::vector<settings::ShortcutBinding> bindings;
  if (auto registered = register_capture_shortcuts(app, loaded.shortcuts, nullptr))
    bindings = std::move(*registered);

  // 6. A first run is reported with the next counted update check.
  if (!loaded.onboarded)
    if (auto updates = app.state<updates::Updates>()) updates->first_run = true;

  // 7. The agents folder starts empty, and exists only while agent sharing is on.
  if (auto agents = ai::agents_folder()) {
    ai::remove_agents_folder(*agents);
    if (loaded.agents.enabled)
      if (auto reset = ai::reset_agents_folder(*agents); !reset)
        log::warn("tessarune_lib", "{}", reset.error());
  }

  // 8. The launch-at-login entry follows the program if it moved.
  app.blocking().submit([] { settings::refresh_login_item(); });

  // 9. The settings holder.
  const bool onboarded = loaded.onboarded;
  const settings::Shortcuts shown = loaded.shortcuts;
  auto prefs = std::make_shared<settings::Prefs>(settings_path, std::move(loaded), bindings,
                                                 settings_effects());
  app.manage(prefs);
  capture::sweep_leftover_files(app);  // what a killed run left half-written
  // And the drag-out and tray picture folders of runs that ended without their exit steps.
  (void)app.blocking().submit([] {
    delivery::remove_leftover_drag_folders();
    platform::remove_leftover_tray_folders();
  });
  shell::set_language_setting_reader(app, [weak = std::weak_ptr<settings::Prefs>(prefs)]()
                                       -> std::optional<std::string> {
    auto held = weak.lock();
    if (!held) return std::nullopt;
    auto current = held->current();
    if (!current) return std::nullopt;
    return current->language;
  });

  // 10-12. The tray menu, its shortcut texts and the Recent captures submenu.
  auto tray = platform::create_tray();
  if (!tray) return fail(tray.error());
  if (auto built = build_tray_menu(app, *tray); !built) return fail(built.error());
  refresh_tray_accelerators(app, shown, bindings);
  app::refresh_recent_menu(app);

  // 13-15. The update:ready listener, the update thread, then the icon.
  on_update_ready(app);
  updates::start_update_thread(app);
  if (auto icon = build_tray_icon(app); !icon) return fail(icon.error());

  // The capture window, once the tray is up.
  (void)app.post_main_after(kPreloadAfterTray,
                            [&app, overlay = std::move(overlay)] { preload_overlay(app, overlay); });

  // 16. A first run is greeted (the command-line action is dropped); later runs carry out the
  // command-line action after a pause.
  if (!onboarded)
    settings::open_welcome_window(app);
  else if (!action.is<CliAction::None>())
    cli_action_after_pause(app, action);
  return {};
}

}  // namespace tr::app
