/*
 * Wraps system errors with their text and sorts them into the save errors shown for a folder.
 */
#include "capture/saving/file_error.h"

#include <cerrno>

namespace tr::capture {

// Must be called right after the failing call, before another one changes errno.
FileError FileError::last() { return from(std::error_code(errno, std::generic_category())); }

FileError FileError::from(std::error_code code) { return FileError{code, code.message()}; }

SaveError map_io_error(const FileError& error, const std::filesystem::path& folder) {
  if (error.code == std::errc::no_such_file_or_directory) return SaveError::folder_gone(folder);
  if (error.code == std::errc::permission_denied || error.code == std::errc::operation_not_permitted)
    return SaveError::not_allowed(folder);
  // EDQUOT, an exceeded disk quota, has no std::errc name, so its raw number is compared.
  if (error.code == std::errc::no_space_on_device || error.code.value() == EDQUOT)
    return SaveError::disk_full();
  return SaveError::other(error.text);
}

}  // namespace tr::capture
