// What Recent captures asks of library sync: one pass after a capture was added, and removing
// the synced copies before the folder is cleared. Sync isn't turned on on this computer yet, so
// there is never a pass to run and nothing synced to remove. Any thread; takes the sync lock
// (never inside the history lock) when sync is on.
#pragma once

#include <filesystem>

#include "library/history.h"

namespace tr::library {

// After an add: runs one sync pass with the new record when sync is on; answers whether the
// pass changed the local captures (downloaded or removed any).
bool sync_after_add(const std::filesystem::path& folder, const Capture& added);

// Before clearing: removes the synced copies of every capture in the index when sync is on;
// a failure is logged as "sync: {}" and the clearing goes on.
void remove_synced_copies(const std::filesystem::path& folder);

}  // namespace tr::library
