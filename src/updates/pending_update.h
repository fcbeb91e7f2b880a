// The downloaded update, installed when the user restarts into it or the program exits: its
// signature is checked again, the executable is replaced and the new one starts in this
// process's place. Main thread. Fails with the user-facing sentence; the update then stays.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "shell/app.h"
#include "updates/update_error.h"
#include "updates/update_facility.h"
#include "updates/updates.h"

namespace tr::updates {

// Installs the downloaded update when there is one, and then never returns. Succeeds when
// nothing was waiting; a broken lock fails with "poisoned lock: another task failed inside".
Status install_pending_update(shell::App& app);

// The hand-off of one verified download to `executable`: verify, replace, start the new one.
// Returns only when one of the steps failed, with that failure.
UpdaterError install_update(const UpdateFacility& facility, const DownloadedUpdate& pending,
                            const std::filesystem::path& executable);

}  // namespace tr::updates
