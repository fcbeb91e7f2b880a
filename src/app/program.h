// The program: from the command line to the running shell. Main thread.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace tr::app {

inline constexpr int kRestartExitCode = shell::kRestartCode;

// Runs the program with its full argument list (program path first); answers the process exit
// status, or kRestartExitCode when the same executable should start again.
int run_program(const std::vector<std::string>& args);

}  // namespace tr::app
