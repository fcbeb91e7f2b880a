// The one-time setup step between building the shell and running its loop. Main thread.
#pragma once

#include "app/cli.h"
#include "base/result.h"
#include "shell/app.h"

namespace tr::app {

// Turns the empty shell into the running program; a failure ends start-up.
Status setup_app(shell::App& app, const CliAction& action);

}  // namespace tr::app
