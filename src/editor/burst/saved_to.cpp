/*
 * Pairs the saved path with a display form of its folder and writes both as compact JSON,
 * replacing invalid UTF-8 because dump would otherwise throw on it.
 */
#include "editor/burst/saved_to.h"

#include <nlohmann/json.hpp>

#include "platform/home_relative_folder.h"

namespace tr::editor::burst {

SavedTo saved_to(const std::filesystem::path& path, const std::filesystem::path& shown) {
  return SavedTo{path, platform::home_relative_folder(shown)};
}

std::string saved_to_json(const SavedTo& saved) {
  nlohmann::ordered_json out;
  out["path"] = saved.path.string();
  out["folder"] = saved.folder;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tr::editor::burst
