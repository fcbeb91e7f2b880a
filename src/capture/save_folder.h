// Where captures are saved. Any thread.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "shell/app.h"

namespace tr::capture {

// The folder set in the settings (saveDir), else "Tessarune" in the user's Pictures folder;
// the failure is the known-folder lookup's text.
Result<std::filesystem::path> save_folder(shell::App& app);

}  // namespace tr::capture
