// Claiming a free file name in a folder: "{stem}.{ext}", then "{stem} (2).{ext}" up to
// "{stem} (10000).{ext}", each tried in create-new mode so two savers never share a name.
// Any thread; failures are FileErrors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "capture/saving/file_error.h"

namespace tr::capture {

// An open file descriptor, closed when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : m_fd(fd) {}
  FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool is_open() const { return m_fd >= 0; }
  // Writes every byte (retrying short writes).
  tl::expected<void, FileError> write_all(std::span<const std::uint8_t> bytes);
  // Closes the file, answering the failure the close reports (a late write error).
  tl::expected<void, FileError> close();

 private:
  int m_fd = -1;
};

// Names of the free-name sequence: candidate 1 is "{stem}.{ext}", candidate n ≥ 2 is
// "{stem} ({n}).{ext}".
inline constexpr std::uint32_t kFreeNameCandidates = 10000;
std::string free_name(std::string_view stem, std::string_view ext, std::uint32_t candidate);

struct UniqueFile {
  std::filesystem::path path;
  FileHandle file;  // open for writing, empty
};

// Creates the first free name of the sequence in the folder. A name that exists is passed over;
// any other failure is answered at once; after the last candidate the failure is
// already-exists with the text "every name for this file is taken".
tl::expected<UniqueFile, FileError> create_unique_file(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::string_view ext);

}  // namespace tr::capture
