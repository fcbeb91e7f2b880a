/*
 * Callers share one process-wide mutex around the state file; reading the state or its code fails
 * with a sentence, and turning off deletes the file.
 */
#include "library/sync_state.h"

#include <system_error>

#include "base/text.h"
#include "config/data_folder.h"

namespace tr::library {

std::mutex& sync_lock() {
  static std::mutex lock;
  return lock;
}

Result<StoredSync> require_sync_state() {
  auto folder = config::app_data_folder();
  if (!folder) return fail("Couldn't find this app's data folder. Restart Tessarune and try again.");
  return fail("Sync is off on this computer. Turn it on first.");
}

Result<std::string> sync_code_text(const StoredSync&) {
  return fail("Sync is off on this computer. Turn it on first.");
}

Status remove_sync_state(const std::filesystem::path& folder) {
  std::error_code error;
  // Removing a file that doesn't exist sets no error, so turning sync off twice succeeds both
  // times.
  std::filesystem::remove(folder / "sync.json", error);
  if (error) return fail(format("Couldn't turn sync off ({}). Try again.", error.message()));
  return {};
}

}  // namespace tr::library
