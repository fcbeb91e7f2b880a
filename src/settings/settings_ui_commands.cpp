/*
 * Adds the commands of the settings window, login item, save folder and onboarding to one table,
 * so that the whole group takes a single call.
 */
#include "settings/settings_ui_commands.h"

#include "settings/login_item_commands.h"
#include "settings/onboarding.h"
#include "settings/onboarding_info.h"
#include "settings/save_folder_chooser.h"
#include "settings/settings_window.h"

namespace tr::settings {

void register_settings_ui_commands(shell::CommandTable& table) {
  register_settings_window_commands(table);
  register_login_item_commands(table);
  register_save_folder_commands(table);
  register_onboarding_commands(table);
  register_onboarding_info_commands(table);
}

}  // namespace tr::settings
