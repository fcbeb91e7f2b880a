// Where the desktop keeps its installed applications: finding one by its display name the way
// the Send-to list finds its built-in applications. Any thread; nothing fails (an application
// that cannot be found is not installed).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tr::platform {

// The launch path of the application called `name` (Claude, Cursor, ...): first a launcher file
// named after it, lower-cased, in the user's application folders and then the system's (up to
// three folder levels deep, each folder's files before its subfolders); else the first
// installed application whose display name is the same (same length, ASCII letters compared
// without case) in the desktop's list of applications, which is read at most once every 300
// seconds. Nothing when neither finds it.
std::optional<std::filesystem::path> find_installed_app(std::string_view name);

// The folders that hold the desktop's application launchers, the user's first.
std::vector<std::filesystem::path> application_folders();

// The first system-wide folder of application launchers that exists (where a picker of
// applications starts), or nothing.
std::optional<std::filesystem::path> shared_application_folder();

// The walk of find_installed_app's first step in one folder: the first file whose lower-cased
// name is `target` and that `accept` takes; files of a folder before its subfolders, subfolders
// in listing order and depth first, at most `depth` levels below `folder`.
std::optional<std::filesystem::path> find_file_in_folder(
    const std::filesystem::path& folder, std::string_view target, int depth,
    const std::function<bool(const std::filesystem::path&)>& accept);

}  // namespace tr::platform
