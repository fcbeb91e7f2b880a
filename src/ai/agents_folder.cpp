#include "ai/agents_folder.h"

#include <system_error>

#include "base/log.h"

namespace tr::ai {

void remove_agents_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error && error != std::errc::no_such_file_or_directory)
    log::warn("tessarune_lib::agents", "agents folder {}: {}", folder.string(), error.message());
}

}  // namespace tr::ai
