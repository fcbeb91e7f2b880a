// Removing every recent capture. A thread body.
#pragma once

#include "shell/app.h"

namespace tr::library {

// Removes every recent capture (from the synced library first when sync is on, then the
// history folder), then refreshes the tray's submenu.
void clear_history_job(shell::App& app);

}  // namespace tr::library
