// Saving the last capture again, from the tray. A task for the async runtime.
#pragma once

#include "shell/app.h"

namespace tr::capture {

// Saves the last capture into the save folder (choose false) or where the save dialog says
// (choose true), then shows the toast; failures are shown in a native message.
void save_last_task(shell::App& app, bool choose);

}  // namespace tr::capture
