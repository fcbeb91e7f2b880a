// Downloading the update the last check found: the executable is fetched and verified, kept
// in memory as the downloaded update, and announced with update:status and update:ready.
// Blocking (network); any thread but the main one; its callers hold the check-running flag.
// Nothing fails to the caller: every outcome lands in the status.
#pragma once

#include "base/result.h"
#include "shell/app.h"

namespace tr::updates {

void download_and_verify_update(shell::App& app);

// Succeeds when this copy can replace its own executable (its folder can be written).
Status installable_here();

}  // namespace tr::updates
