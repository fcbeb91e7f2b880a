// Reopening a recent capture from the tray. A task for the async runtime.
#pragma once

#include <string>

#include "shell/app.h"

namespace tr::delivery {

// Loads the recent capture, puts it on the clipboard, makes it the last capture and shows the
// toast; does nothing while any window of the program is visible.
void open_recent_in_toast(shell::App& app, const std::string& capture_id);

}  // namespace tr::delivery
