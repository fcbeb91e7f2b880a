// choose_save_folder: the save folder's "Change…" button. Shows the native folder picker on the
// main thread and waits for it on an async worker; a picked folder is created and tested, stored
// as `saveDir` (single-field writer) and announced with settings:changed. Answers the folder as
// shown to the user, or null when the picker was cancelled.
#pragma once

#include "shell/command_table.h"

namespace tr::settings {

void register_save_folder_commands(shell::CommandTable& table);

}  // namespace tr::settings
