// The capture's page commands: the overlay's lifecycle (`pending_capture`, `get_frame`,
// `show_overlay`, `hide_overlay`, `report_timing`, `capture_again`) and the copy commands
// (`copy_region`, `copy_rgba`, `copy_text`). Registered once while the command table is built.
#pragma once

#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::capture {

void register_capture_commands(shell::CommandTable& table);

// Each adds its group of commands; register_capture_commands adds both.
void register_overlay_commands(shell::CommandTable& table);
void register_copy_commands(shell::CommandTable& table);

// The first-run try-out: a region capture. Main thread.
void try_capture_task(shell::App& app);

}  // namespace tr::capture
