// The one-time setup step between building the shell and running its loop. Main thread.
#pragma once

#include "app/cli.h"
#include "base/result.h"
#include "shell/app.h"
#include "shell/window.h"

namespace tr::app {

// Turns the empty shell into the running program; a failure ends start-up. The tray comes
// first; the window `overlay` (hidden) and its page are built shortly after, from the main
// loop, and laid out at the primary display's size ahead of the first capture.
Status setup_app(shell::App& app, const CliAction& action, shell::WindowSettings overlay);

}  // namespace tr::app
