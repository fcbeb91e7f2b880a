// A file-system failure as the save helpers answer it, and how a save reports one to the user.
// Plain values; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "capture/imaging/capture_error.h"

namespace tr::capture {

struct FileError {
  std::error_code code;  // errno values in the generic category
  std::string text;      // the system's text, or the helper's own

  // The failure of the last system call (errno).
  static FileError last();
  static FileError from(std::error_code code);
};

inline constexpr const char* kEveryNameTaken = "every name for this file is taken";

// The SaveError for a failure while saving into `folder`: a missing file or folder is
// FolderGone, a refused access NotAllowed, a full disk or quota DiskFull, anything else Other
// with the error's text.
SaveError map_io_error(const FileError& error, const std::filesystem::path& folder);

}  // namespace tr::capture
