// The commands behind the settings window and the welcome page that are not plain settings
// readers or writers: open_settings_at, launch at login, the save-folder picker, onboarding.
#pragma once

#include "shell/command_table.h"

namespace tr::settings {

// Adds them to the table (while the shell is being built).
void register_settings_ui_commands(shell::CommandTable& table);

}  // namespace tr::settings
