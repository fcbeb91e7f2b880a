/*
 * Carries a downloaded update from shared memory onto the disk. install_pending_update takes the
 * download out of the shared state under its lock, then verifies it, replaces the executable and,
 * for a restart, starts it with the lock released. On failure the download is put back, so a later
 * attempt finds it.
 */
#include "updates/pending_update.h"

#include <optional>

#include "base/log.h"
#include "updates/update_config.h"
#include "updates/update_install.h"
#include "updates/update_status.h"

namespace tr::updates {

std::optional<UpdaterError> replace_with_update(const UpdateFacility& facility, const DownloadedUpdate& pending,
                                               const std::filesystem::path& executable) {
  // Checks the very bytes written next, so a failure here leaves the executable as it was.
  if (auto verified = facility.verify(pending.update, pending.bytes); !verified)
    return verified.error();
  if (auto replaced = replace_executable(executable, pending.bytes); !replaced)
    return UpdaterError{UpdaterError::Kind::Other, replaced.error()};
  return std::nullopt;
}

UpdaterError install_update(const UpdateFacility& facility, const DownloadedUpdate& pending,
                            const std::filesystem::path& executable) {
  if (auto failure = replace_with_update(facility, pending, executable)) return *failure;
  log::info(kUpdatesLogTarget, "Tessarune {} is installed; starting it", pending.update.version);
  // Control comes back only when the start failed, so the error is read without a test. The
  // executable is already replaced by then.
  auto restarted = restart_into(executable);
  return {UpdaterError::Kind::Other, restarted.error()};
}

Status install_pending_update(shell::App& app, AfterInstall after) {
  auto updates = app.state<Updates>();
  if (!updates) return {};
  std::optional<DownloadedUpdate> pending;
  {
    auto downloaded = updates->downloaded.lock();
    if (!downloaded) return fail(downloaded.error());
    // The swap empties the shared slot, so no second install can pick up the same download, and
    // the block's end frees the lock before the file work.
    pending.swap(**downloaded);
  }
  if (!pending) return {};

  UpdaterError failure;
  if (auto executable = current_executable()) {
    const UpdateFacility facility = configured_update_facility(updater_config());
    if (after == AfterInstall::Restart) {
      failure = install_update(facility, *pending, *executable);
    } else if (auto replaced = replace_with_update(facility, *pending, *executable)) {
      failure = std::move(*replaced);
    } else {
      log::info(kUpdatesLogTarget, "Tessarune {} is installed; it runs from the next start",
                pending->update.version);
      return {};
    }
  } else {
    failure = {UpdaterError::Kind::Other, executable.error()};
  }

  log::error(kUpdatesLogTarget, "update install failed: {}", failure.text);
  if (auto downloaded = updates->downloaded.lock()) **downloaded = std::move(pending);
  return fail(update_error_message(failure));
}

}  // namespace tr::updates
