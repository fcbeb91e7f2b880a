// How a folder is shown to the user: "~/" and the rest inside the home folder. Any thread.
#pragma once

#include <filesystem>
#include <string>

namespace tr::platform {

std::string home_relative_folder(const std::filesystem::path& folder);

}  // namespace tr::platform
