// Small file helpers shared by every module that keeps data files. Any thread; failures are
// answered (or logged, for the bad-file helper), never thrown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace tr {

// The file's bytes, or the system's failure (no_such_file_or_directory when there is no file).
tl::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// Moves an unreadable data file aside to "<name>.bad" in the same folder, replacing an older
// one, and logs a warning either way. Answers the new path, or nothing when the path has no
// file name or the move failed (the file then stays where it was).
std::optional<std::filesystem::path> move_aside_bad_file(const std::filesystem::path& path);

// The system temporary folder: $TMPDIR, else /tmp.
std::filesystem::path system_temp_folder();

// Creates a new folder "<stem>-<random hex>" in `parent`, private to this user (0700 whatever
// the umask). Fails when no unused name turns up or the folder cannot be made.
Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view stem);

// Creates a new private (0700) folder "<prefix>-<pid>-<random hex>" in the system temporary
// folder ($TMPDIR, else /tmp). The caller owns it and removes it with its contents.
Result<std::filesystem::path> make_unique_temp_folder(std::string_view prefix);

}  // namespace tr
