// Clearing Recent captures once the user has confirmed it: the synced copies first when sync is
// on, then the whole history folder under the history lock, then the tray's submenu again.
// Failures are only logged.
#pragma once

#include "platform/dialogs.h"
#include "shell/app.h"

namespace tr::library {

// The answer of the "Clear recent captures" dialog: Clear starts clear_history_job on the
// blocking pool; any other answer changes nothing. Any thread.
void clear_history_wait(shell::App& app, platform::DialogAnswer answer);

// Removes every recent capture (from the synced library first when sync is on, then the history
// folder with its index, images and thumbnails), then rebuilds the tray's submenu. A folder
// already gone is no failure. Blocking; a thread body.
void clear_history_job(shell::App& app);

}  // namespace tr::library
