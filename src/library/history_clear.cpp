/*
 * Only a confirmed dialog answer queues a blocking-pool task, which clears the history folder and
 * then announces the change whether or not the removal worked.
 */
#include "library/history_clear.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/errno_text.h"
#include "base/log.h"
#include "library/history.h"
#include "library/history_sync.h"
#include "library/library_state.h"

namespace tr::library {

void clear_history_wait(shell::App& app, platform::DialogAnswer answer) {
  if (answer != platform::DialogAnswer::Confirm) return;
  app.blocking().submit([&app] { clear_history_job(app); });
}

void clear_history_job(shell::App& app) {
  if (auto folder = history_dir()) {
    // Synced copies go first, while the index still names them.
    remove_synced_copies(*folder);
    // Taken after the synced copies are gone, because the sync lock is never taken inside this
    // one, and released with this block, before the listeners run.
    std::lock_guard held(history_lock());
    std::error_code error;
    std::filesystem::remove_all(*folder, error);
    if (error && error != std::errc::no_such_file_or_directory)
      log::error("tessarune_lib", "{}",
                 history_error_text({HistoryError::Kind::Io, os_error_text(error.value())}));
  }
  recent_captures_changed(app);
}

}  // namespace tr::library
