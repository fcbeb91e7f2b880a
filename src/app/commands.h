// The program's command table: every subsystem adds its commands from its own folder.
#pragma once

#include "shell/command_table.h"

namespace tr::app {

void register_commands(shell::CommandTable& table);

}  // namespace tr::app
