// Where the program keeps its data files. Reads the environment; any thread. Fails with a
// sentence when no folder can be determined (never falls back to the working folder).
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace tr::config {

// The user's XDG data home: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share when HOME is absolute, else nothing.
std::optional<std::filesystem::path> xdg_data_home();

// The application data folder: the settings file's folder when a settings file path with a
// parent is given, else <XDG data home>/com.dravel.tessarune. The folder need not exist.
Result<std::filesystem::path> app_data_folder(
    const std::optional<std::filesystem::path>& settings_file = std::nullopt);

}  // namespace tr::config
