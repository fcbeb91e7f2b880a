// The page commands of a running burst: `start_burst` (from the overlay's burst card), and
// `stop_burst` and `take_burst_frame` (from the burst panel). Registered once while the command
// table is built.
#pragma once

#include "shell/command_table.h"

namespace tr::editor::burst {

void register_burst_commands(shell::CommandTable& table);

}  // namespace tr::editor::burst
