#include "settings/save_folder_check.h"

#include <system_error>

#include "base/atomic_file.h"
#include "base/text.h"

namespace tr::settings {

std::string cannot_save_to_text(const std::filesystem::path& folder, const std::string& reason) {
  return format("Tessarune can't save to {}: {}. Pick another folder.", folder.string(), reason);
}

Status prepare_save_folder(const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(cannot_save_to_text(folder, made.message()));
  // A save writes a temporary file in the folder first: making one (under a fresh name, never
  // one that is taken) is the test. It is removed at once.
  auto probe = AtomicFile::in_folder(folder);
  if (!probe) return fail(cannot_save_to_text(folder, probe.error().code.message()));
  return {};
}

}  // namespace tr::settings
