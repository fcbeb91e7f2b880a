// The program's own page commands: `open_url`, `open_save_folder`, `restart_app`.
#pragma once

#include "shell/command_table.h"

namespace tr::app {

void register_table_commands(shell::CommandTable& table);

}  // namespace tr::app
