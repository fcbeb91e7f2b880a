// This computer's sync state. Sync arrives later; until then sync is never on.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "base/result.h"

namespace tr::library {

// Held by a sync pass, by deleting the library everywhere and by turning sync off.
std::mutex& sync_lock();

struct StoredSync {
  std::filesystem::path folder;
};

// The data folder and the stored sync state, or the sentence of why there is none.
Result<StoredSync> require_sync_state();

// The sync code of the stored library.
Result<std::string> sync_code_text(const StoredSync& state);

// Deletes sync.json in the folder; a missing file is fine.
Status remove_sync_state(const std::filesystem::path& folder);

}  // namespace tr::library
