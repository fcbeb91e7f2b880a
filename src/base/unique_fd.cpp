/*
 * Closes owned descriptors and writes whole buffers, handing errno values back to the caller.
 */
#include "base/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace tr {

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

int UniqueFd::close() {
  // Ownership is given up before the close, so the destructor can't close the same number again,
  // even after a failure.
  const int fd = release();
  if (fd < 0) return 0;
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int write_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace tr
