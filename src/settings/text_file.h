// Small text files that others read: read whole, and replaced atomically through the base
// writer (a temporary file in the same folder, flushed, renamed over the old one, the folder
// flushed). Any thread; failures are "{what the system said} ({path})".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tr::settings {

// The file's bytes, or none when there is no such file.
Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path);

// Creates the folder and its parents when missing, then replaces the file's content with `text`
// so that readers see either the old or the whole new file. No temporary file stays behind.
Status replace_text_file(const std::filesystem::path& path, std::string_view text,
                         std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace tr::settings
