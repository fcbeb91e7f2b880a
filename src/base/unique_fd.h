// An owned POSIX file descriptor, and writing every byte to one. Any thread; failures are the
// errno values the system reports (0 for success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace tr {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }
  // Closes the descriptor held (a failure to close is not reported) and takes `fd`.
  void reset(int fd = -1);
  // Closes now; answers 0, or the errno of a failed close (a late write error shows here).
  // An interrupted close has still closed the descriptor and counts as done.
  int close();

 private:
  int m_fd = -1;
};

// Writes every byte, going on after short writes and interruptions; answers 0 or the errno.
int write_all(int fd, const void* data, std::size_t size);
inline int write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }
inline int write_all(int fd, std::span<const std::uint8_t> bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

}  // namespace tr
