// Installing a downloaded executable on Linux: the new bytes go into a private temporary file
// beside the running executable and replace it by rename; the program then starts the new
// executable in its own place. Blocking (files); the main thread runs the installation.
// Failures answer a text naming the file and the system's reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tr::updates {

// The executable this process runs (/proc/self/exe); fails when it was replaced meanwhile.
Result<std::filesystem::path> current_executable();

// Succeeds when the folder of `executable` lets this process put a new executable there.
Status check_install_folder(const std::filesystem::path& executable);

// What the Updates section says when an update is found but the executable's folder cannot
// be written (a copy installed by a system package): nothing is downloaded.
std::string not_installable_message(std::string_view version);

// Writes the bytes into a new private folder (mode 0700) in the executable's folder, into a
// file created there exclusively, flushes it, gives it the executable's permissions and
// renames it over the executable; the temporary folder goes in every case.
Status replace_executable(const std::filesystem::path& executable, std::string_view bytes);

// Replaces this process with a fresh start of `executable`; returns only when that failed.
Status restart_into(const std::filesystem::path& executable);

}  // namespace tr::updates
