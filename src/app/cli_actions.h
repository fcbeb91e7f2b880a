// Carrying out what a command line asked for, at the first start (after a pause) or when a
// later start hands its arguments over.
#pragma once

#include <string>
#include <vector>

#include "app/cli.h"
#include "shell/app.h"

namespace tr::app {

// Carries the action out. Main thread.
void run_cli_action(shell::App& app, const CliAction& action);

// A later start's full argument list (program path first): parsed and acted on at once.
// Main thread.
void on_second_instance(shell::App& app, const std::vector<std::string>& argv);

// At start-up: the action runs on the main thread 700 ms later.
void cli_action_after_pause(shell::App& app, CliAction action);

}  // namespace tr::app
