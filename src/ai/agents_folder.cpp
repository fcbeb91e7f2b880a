#include "ai/agents_folder.h"

#include <fstream>
#include <system_error>

#include "base/log.h"
#include "base/text.h"

namespace tr::ai {

void remove_agents_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (error && error != std::errc::no_such_file_or_directory)
    log::warn("tessarune_lib::agents", "agents folder {}: {}", folder.string(), error.message());
}

Status reset_agents_folder(const std::filesystem::path& folder) {
  remove_agents_folder(folder);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(format("Couldn't keep the screenshot for agents ({}).", error.message()));
  // The index is written beside its final name and moved over it.
  const auto part = folder / "index.json.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << "{\n  \"version\": 1,\n  \"shots\": []\n}";
    out.flush();
    if (!out) return fail(format("Couldn't keep the screenshot for agents (writing {} failed).", part.string()));
  }
  std::filesystem::rename(part, folder / "index.json", error);
  if (error) return fail(format("Couldn't keep the screenshot for agents ({}).", error.message()));
  return {};
}

}  // namespace tr::ai
