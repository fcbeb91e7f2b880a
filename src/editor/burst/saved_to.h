// The answer of every command that saves a file or folder for a page: what was saved and the
// folder to show the user. Plain value; any thread.
#pragma once

#include <filesystem>
#include <string>

namespace tr::editor::burst {

struct SavedTo {
  std::filesystem::path path;  // the saved folder or file
  std::string folder;          // home_relative_folder of the folder to show
};

// The folder shown for `shown`, which holds (or is) what was saved.
SavedTo saved_to(const std::filesystem::path& path, const std::filesystem::path& shown);

// {"path": .., "folder": ..} in that order, text that is not valid UTF-8 replaced.
std::string saved_to_json(const SavedTo& saved);

}  // namespace tr::editor::burst
