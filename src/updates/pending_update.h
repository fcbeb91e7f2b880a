// The downloaded update, installed when the user restarts into it or the program exits: its
// signature is checked again and the executable is replaced; on a restart the new one starts in
// this process's place. Main thread. Fails with the user-facing sentence; the update then stays.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "shell/app.h"
#include "updates/update_error.h"
#include "updates/update_facility.h"
#include "updates/updates.h"

namespace tr::updates {

// What follows a successful install: the new program starts in this process's place (Restart
// to update), or this process goes on to its end and the new program waits for the next start
// (the program exits).
enum class AfterInstall { Restart, Exit };

// Installs the downloaded update when there is one. With Restart it never returns once the
// update is installed. Succeeds when nothing was waiting; a broken lock fails with "poisoned
// lock: another task failed inside".
Status install_pending_update(shell::App& app, AfterInstall after);

// Verifies one download again and replaces `executable` with it; nothing is started. None when
// it is installed, else the failure (the executable is then untouched).
std::optional<UpdaterError> replace_with_update(const UpdateFacility& facility, const DownloadedUpdate& pending,
                                                const std::filesystem::path& executable);

// The hand-off of one verified download to `executable`: verify, replace, start the new one.
// Returns only when one of the steps failed, with that failure.
UpdaterError install_update(const UpdateFacility& facility, const DownloadedUpdate& pending,
                            const std::filesystem::path& executable);

}  // namespace tr::updates
