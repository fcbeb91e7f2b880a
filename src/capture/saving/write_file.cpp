/*
 * Passes the bytes to the atomic writer and turns its error code into a FileError, dropping the
 * writer's other failure details.
 */
#include "capture/saving/write_file.h"

#include "base/atomic_file.h"

namespace tr::capture {

tl::expected<void, FileError> write_file(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes) {
  auto written = write_file_atomically(path, bytes);
  if (!written) return tl::unexpected(FileError::from(written.error().code));
  return {};
}

}  // namespace tr::capture
