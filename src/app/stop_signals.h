// Ending on a stop signal as Quit from the tray ends the program: the exit request goes ahead
// and the exit steps run. SIGTERM (`kill`, a logout) and SIGHUP (the terminal or the session
// went away) end it with 0, the status of an ordinary end; SIGINT (Ctrl+C in a terminal) with
// 130, the status a shell reports for a program it interrupted. A signal while the program is
// already ending changes nothing.
#pragma once

#include "shell/app.h"

namespace tr::app {

// The exit code the program ends with on this stop signal.
int exit_code_for_stop_signal(int signal);

// Main thread, before the run loop starts.
void exit_on_stop_signals(shell::App& app);

}  // namespace tr::app
