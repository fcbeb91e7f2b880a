#include "capture/saving/unique_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace tr::capture {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (m_fd >= 0) ::close(m_fd);
}

tl::expected<void, FileError> FileHandle::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(FileError::last());
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

tl::expected<void, FileError> FileHandle::close() {
  const int fd = std::exchange(m_fd, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return tl::unexpected(FileError::last());
  return {};
}

std::string free_name(std::string_view stem, std::string_view ext, std::uint32_t candidate) {
  if (candidate <= 1) return format("{}.{}", stem, ext);
  return format("{} ({}).{}", stem, candidate, ext);
}

tl::expected<UniqueFile, FileError> create_unique_file(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::string_view ext) {
  for (std::uint32_t n = 1; n <= kFreeNameCandidates; ++n) {
    std::filesystem::path path = folder / free_name(stem, ext, n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return UniqueFile{std::move(path), FileHandle(fd)};
    if (errno == EEXIST) continue;
    return tl::unexpected(FileError::last());
  }
  return tl::unexpected(
      FileError{std::make_error_code(std::errc::file_exists), kEveryNameTaken});
}

}  // namespace tr::capture
