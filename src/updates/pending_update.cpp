#include "updates/pending_update.h"

#include "base/log.h"
#include "updates/update_config.h"
#include "updates/update_install.h"
#include "updates/update_status.h"

namespace tr::updates {

UpdaterError install_update(const UpdateFacility& facility, const DownloadedUpdate& pending,
                            const std::filesystem::path& executable) {
  if (auto verified = facility.verify(pending.update, pending.bytes); !verified)
    return verified.error();
  if (auto replaced = replace_executable(executable, pending.bytes); !replaced)
    return {UpdaterError::Kind::Other, replaced.error()};
  log::info(kUpdatesLogTarget, "Tessarune {} is installed; starting it", pending.update.version);
  auto restarted = restart_into(executable);
  return {UpdaterError::Kind::Other, restarted.error()};
}

Status install_pending_update(shell::App& app) {
  auto updates = app.state<Updates>();
  if (!updates) return {};
  std::optional<DownloadedUpdate> pending;
  {
    auto downloaded = updates->downloaded.lock();
    if (!downloaded) return fail(downloaded.error());
    pending.swap(**downloaded);
  }
  if (!pending) return {};

  UpdaterError failure;
  if (auto executable = current_executable())
    failure = install_update(configured_update_facility(updater_config()), *pending, *executable);
  else
    failure = {UpdaterError::Kind::Other, executable.error()};

  log::error(kUpdatesLogTarget, "update install failed: {}", failure.text);
  if (auto downloaded = updates->downloaded.lock()) **downloaded = std::move(pending);
  return fail(update_error_message(failure));
}

}  // namespace tr::updates
