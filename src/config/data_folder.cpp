/*
 * Works out the data folder from a settings file path or the environment, trying each source in
 * turn and creating nothing on disk.
 */
#include "config/data_folder.h"

#include <cstdlib>
#include <string>

#include "config/app_config.h"

namespace tr::config {

namespace {

// An environment variable that holds an absolute path; relative values are ignored.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty value is refused here too, since its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> xdg_data_home() {
  if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return data_home;
  if (auto home = absolute_env_path("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

Result<std::filesystem::path> app_data_folder(
    const std::optional<std::filesystem::path>& settings_file) {
  // "/tmp/t/settings.json" gives "/tmp/t"; a bare "settings.json" has no parent and falls through
  // to the XDG folder.
  if (settings_file && settings_file->has_parent_path()) return settings_file->parent_path();
  if (auto data_home = xdg_data_home())
    return *data_home / std::string(config::kIdentifier);
  return fail("Couldn't find this app's data folder. Restart Tessarune and try again.");
}

}  // namespace tr::config
