// The page command of a delayed capture: `cancel_delay`, sent by the countdown window's Cancel
// button. Registered once while the command table is built.
#pragma once

#include "shell/command_table.h"

namespace tr::capture {

void register_delay_commands(shell::CommandTable& table);

}  // namespace tr::capture
