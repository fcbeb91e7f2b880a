// The agents folder: emptied at start and re-created with an empty index when sharing is on.
// Any thread; failures are logged or answered as sentences, never thrown.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace tr::ai {

// Deletes the folder with everything in it; a missing folder is no failure; any other failure
// is logged as Warn "agents folder {}: {}".
void remove_agents_folder(const std::filesystem::path& folder);

// Removes the folder, creates it again and writes an empty index (version 1, no shots).
Status reset_agents_folder(const std::filesystem::path& folder);

}  // namespace tr::ai
