// The capture's page commands: the overlay's lifecycle (`pending_capture`, `get_frame`, `get_frame_tile`,
// `show_overlay`, `report_timing`, `capture_again`, `overlay_claim`). Registered once while the command table is
// built; closing the overlays into the toast (`hide_overlay`) and copying belong to delivery.
#pragma once

#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::capture {

void register_capture_commands(shell::CommandTable& table);

void register_overlay_commands(shell::CommandTable& table);
// `overlay_claim`: an overlay taking or letting go of the drawing claim.
void register_claim_commands(shell::CommandTable& table);

// The first-run try-out: a region capture. Main thread.
void try_capture_task(shell::App& app);

}  // namespace tr::capture
