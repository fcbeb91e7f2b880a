/*
 * Takes the offered update from the shared Updates state to verified bytes in memory, reporting
 * each stage in the status. The offer is copied out of `available`, the install folder is tested
 * before anything is fetched, and the bytes go into `downloaded` before the status names the
 * version as ready. Neither lock is held during the download.
 */
#include "updates/update_download.h"

#include "base/log.h"
#include "updates/update_config.h"
#include "updates/update_install.h"
#include "updates/update_status.h"

namespace tr::updates {

Status installable_here() {
  // A program file replaced or removed since the start fails here, before its folder is looked at.
  auto executable = current_executable();
  if (!executable) return fail(executable.error());
  return check_install_folder(*executable);
}

void download_and_verify_update(shell::App& app) {
  auto updates = app.state<Updates>();
  if (!updates) return;
  std::optional<UpdateDescription> update;
  {
    auto available = updates->available.lock();
    if (!available) return;
    // Copied so that the lock ends with this block and isn't held through a long download.
    update = **available;
  }
  if (!update) return;
  // Copied because the update itself is moved into the downloaded record below, while the last
  // status and the event still need the version.
  const std::string version = update->version;

  if (auto folder_ok = installable_here(); !folder_ok) {
    log::warn(kUpdatesLogTarget, "update download skipped: {}", folder_ok.error());
    change_update_status(app, [&](UpdateStatusRecord& status) {
      status.checking = false;
      status.message = not_installable_message(version);
    });
    return;
  }

  change_update_status(app, [&](UpdateStatusRecord& status) {
    status.checking = true;
    status.message = format("Downloading Tessarune {}…", version);
  });
  auto facility = configured_update_facility(updater_config());
  // Must precede download, which passes the token to its HTTP client on starting.
  facility.stop_on(app.stop_token());
  auto bytes = facility.download(*update);
  if (!bytes) {
    log::warn(kUpdatesLogTarget, "update download failed: {}", bytes.error().text);
    change_update_status(app, [&](UpdateStatusRecord& status) {
      status.checking = false;
      status.message = update_error_message(bytes.error());
    });
    return;
  }

  {
    auto downloaded = updates->downloaded.lock();
    if (!downloaded) {
      log::warn(kUpdatesLogTarget, "update download failed: {}", downloaded.error());
      change_update_status(app, [&](UpdateStatusRecord& status) {
        status.checking = false;
        status.message = update_error_message({UpdaterError::Kind::Other, downloaded.error()});
      });
      return;
    }
    **downloaded = DownloadedUpdate{std::move(*update), std::move(*bytes)};
  }
  // The bytes are already stored, so whoever reacts to this status or to the event can find them.
  change_update_status(app, [&](UpdateStatusRecord& status) {
    status.checking = false;
    status.available.reset();
    status.ready = version;
    status.message = format("Tessarune {} is ready. Restart to update.", version);
  });
  app.emit("update:ready", shell::Json(version));
}

}  // namespace tr::updates
