/*
 * Wipes the agents folder and can rebuild it with an index that lists no shots. A reset goes on
 * even when the wipe failed, since that is only logged; creating the folder and writing the index
 * decide the returned Status. Neither function takes agents_lock itself.
 */
#include "ai/agents_folder.h"

#include <system_error>

#include "base/atomic_file.h"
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
  // An existing folder is no error here, so files left by a failed wipe don't stop the reset.
  if (error) return fail(format("Couldn't keep the screenshot for agents ({}).", error.message()));
  // The index is written beside its final name and moved over it.
  const auto part = folder / "index.json.part";
  AtomicWriteOptions options;
  options.temporary = part;
  options.reuse_temporary = true;
  auto written = write_file_atomically(folder / "index.json",
                                       "{\n  \"version\": 1,\n  \"shots\": []\n}", options);
  if (written) return {};
  // Only a failed replace shows the system's reason; a failure before it names the part file.
  if (written.error().step == WriteFailure::Step::Replace)
    return fail(format("Couldn't keep the screenshot for agents ({}).",
                       written.error().code.message()));
  return fail(format("Couldn't keep the screenshot for agents (writing {} failed).", part.string()));
}

}  // namespace tr::ai
