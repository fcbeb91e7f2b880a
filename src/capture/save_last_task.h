// Saving the last capture again, from the tray. A task for the async runtime; failures are
// logged at error level, nothing is answered.
#pragma once

#include "shell/app.h"

namespace tr::capture {

inline constexpr const char* kNotKeptAnymore =
    "The last screenshot isn't kept anymore. Take a new one.";

// Saves the last capture into the save folder (choose false): through the background save and
// the toast while the toast still stands for the same capture and no window is visible, else
// quietly. A second request while one runs, or any visible window, does nothing. Choosing a
// place (choose true) is not offered yet and is only logged.
void save_last_task(shell::App& app, bool choose);

}  // namespace tr::capture
