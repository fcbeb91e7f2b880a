// The run loop's process events: which exit requests go ahead, and the exit steps.
#pragma once

#include "shell/app.h"

namespace tr::app {

// Main thread. Refuses an exit request without a code (the last window closed); on exit
// removes the drag-out files and the agents folder and installs a waiting update.
void on_run_event(shell::App& app, shell::RunEvent& event);

}  // namespace tr::app
