// One update check. Blocking; runs on the async runtime or the update thread.
#pragma once

#include "shell/app.h"

namespace tr::app {

// Asks the update endpoints for a newer version and reports through the update status events.
void run_update_check(shell::App& app);

}  // namespace tr::app
