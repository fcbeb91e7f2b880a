// The start-up sweep of the files that writes of an earlier run left behind when it was killed
// halfway: the writer's temporary files anywhere in the application data folder (beside
// settings.json, timings.json, update-check.json and the rest) and a save's temporary file in the
// save folder. Only the writer's own hidden names are taken (base/leftover_temporaries.h); a
// saved capture or any other file is never touched. Nothing here fails: what cannot be read or
// removed is logged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "shell/app.h"

namespace tr::capture {

// Sweeps both folders; answers how many files were removed. Blocking; any thread.
std::size_t remove_leftover_files(const std::filesystem::path& data_folder,
                                  const std::optional<std::filesystem::path>& save_folder);

// remove_leftover_files for the application data folder and the current save folder, on the
// blocking pool. Once, at start-up, after the settings are in place; main thread.
void sweep_leftover_files(shell::App& app);

}  // namespace tr::capture
