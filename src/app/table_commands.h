// The commands whose short bodies the command table holds itself.
#pragma once

#include "shell/command_table.h"

namespace tr::app {

void register_table_commands(shell::CommandTable& table);

}  // namespace tr::app
