// Making sure captures can be written into a folder the user picked: the folder is created with
// its parents, then a test file of a fresh, unique name is created in it and removed again. An
// existing file is never opened for writing, truncated or removed. Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tr::settings {

// "Tessarune can't save to {0}: {1}. Pick another folder."
std::string cannot_save_to_text(const std::filesystem::path& folder, const std::string& reason);

// Creates the folder when needed and proves that a file can be created in it. Fails with the
// sentence above; a folder created before the failure stays.
Status prepare_save_folder(const std::filesystem::path& folder);

}  // namespace tr::settings
