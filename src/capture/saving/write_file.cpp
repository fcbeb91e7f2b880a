#include "capture/saving/write_file.h"

#include <fcntl.h>

#include "capture/saving/unique_file.h"

namespace tr::capture {

tl::expected<void, FileError> write_file(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(FileError::last());
  FileHandle file(fd);
  if (auto written = file.write_all(bytes); !written) return written;
  return file.close();
}

}  // namespace tr::capture
