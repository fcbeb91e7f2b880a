// The update downloaded while the program ran, installed on the way out.
#pragma once

#include "base/result.h"
#include "shell/app.h"

namespace tr::app {

// Installs the downloaded update, when there is one. Main thread, during exit.
Status install_pending_update(shell::App& app);

}  // namespace tr::app
