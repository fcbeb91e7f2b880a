// The page commands that read and change the settings: update_settings, set_settings,
// set_save_defaults, get_settings, language, set_custom_color, toolbar_look,
// default_shortcuts, appearance, settings_section and close_settings. Each finds Prefs as
// managed state ("Settings aren't loaded yet." while it is missing, except the readers that
// have a fallback) and answers JSON or one sentence.
#pragma once

#include "shell/command_table.h"

namespace tr::settings {

// Adds the commands to the table (while the shell is being built).
void register_settings_commands(shell::CommandTable& table);

}  // namespace tr::settings
