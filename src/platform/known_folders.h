// The user's known folders. Any thread.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace tr::platform {

// The user's Pictures folder (the XDG user directory PICTURES, else ~/Pictures).
Result<std::filesystem::path> pictures_folder();

// The user's home folder, or nothing when it cannot be found.
Result<std::filesystem::path> home_folder();

}  // namespace tr::platform
