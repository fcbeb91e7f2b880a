// Deleting the agents folder. Any thread; failures are logged, never answered.
#pragma once

#include <filesystem>

namespace tr::ai {

// Deletes the folder with everything in it; a missing folder is no failure; any other failure
// is logged as Warn "agents folder {}: {}".
void remove_agents_folder(const std::filesystem::path& folder);

}  // namespace tr::ai
