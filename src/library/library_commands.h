// The sync page commands (`sync_code`, `sync_turn_off`). Registered once while the command table
// is built.
#pragma once

#include "shell/command_table.h"

namespace tr::library {

void register_library_commands(shell::CommandTable& table);

}  // namespace tr::library
