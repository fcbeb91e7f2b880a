// The agents side's page commands (`agent_program`). Registered once while the command table is
// built.
#pragma once

#include "shell/command_table.h"

namespace tr::ai {

void register_agent_commands(shell::CommandTable& table);

}  // namespace tr::ai
