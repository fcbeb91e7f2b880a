/*
 * Builds the numbered names and claims the first free one by creating it. The descriptor of the
 * new empty file is handed to the caller with its path.
 */
#include "capture/saving/unique_file.h"

#include <fcntl.h>

#include <cerrno>

#include "base/text.h"

namespace tr::capture {

std::string free_name(std::string_view stem, std::string_view ext, std::uint32_t candidate) {
  // Candidate 0 gives the same plain name as 1.
  if (candidate <= 1) return format("{}.{}", stem, ext);
  return format("{} ({}).{}", stem, candidate, ext);
}

tl::expected<UniqueFile, FileError> create_unique_file(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::string_view ext) {
  for (std::uint32_t n = 1; n <= kFreeNameCandidates; ++n) {
    std::filesystem::path path = folder / free_name(stem, ext, n);
    // O_CREAT with O_EXCL checks and creates in one step, so no one can take the name in between.
    // The umask narrows the 0666 mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return UniqueFile{std::move(path), UniqueFd(fd)};
    if (errno == EEXIST) continue;
    return tl::unexpected(FileError::last());
  }
  return tl::unexpected(
      FileError{std::make_error_code(std::errc::file_exists), kEveryNameTaken});
}

}  // namespace tr::capture
