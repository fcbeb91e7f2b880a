// Where captures are saved. Any thread; holds the settings lock only to copy `saveDir`.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "shell/app.h"

namespace tr::settings {

// The folder set in the settings (`saveDir`, as it stands; saving creates it), else "Tessarune"
// in the user's Pictures folder. Settings that cannot be read (no holder, a broken lock) count
// as no folder set. The failure is the known-folder lookup's text.
Result<std::filesystem::path> save_folder(shell::App& app);

}  // namespace tr::settings
