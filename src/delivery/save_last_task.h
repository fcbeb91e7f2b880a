// Saving the last capture again, from the tray, from its kept file. A task for the async
// runtime; failures are logged at error level and shown in a message box of their own.
#pragma once

#include "shell/app.h"

namespace tr::delivery {

// Saves the last capture: into the save folder (choose false), or where the user points in the
// save dialog (choose true). While the toast still stands for the same capture and no window is
// visible, the capture goes back to the toast (the save folder's save through the background
// save); otherwise the file is written quietly. A second request while one runs, or any visible
// window, does nothing; a cancelled dialog ends without a word.
void save_last_task(shell::App& app, bool choose);

}  // namespace tr::delivery
