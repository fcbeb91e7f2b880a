#include "settings/save_folder_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "base/text.h"

namespace tr::settings {

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// ".tessarune-write-test-" and 16 random hex digits.
std::string test_file_name() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".tessarune-write-test-";
  std::uint64_t bits = random();
  for (int i = 0; i < 16; ++i, bits >>= 4) name += kHex[bits & 15];
  return name;
}

}  // namespace

std::string cannot_save_to_text(const std::filesystem::path& folder, const std::string& reason) {
  return format("Tessarune can't save to {}: {}. Pick another folder.", folder.string(), reason);
}

Status prepare_save_folder(const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(cannot_save_to_text(folder, made.message()));
  // O_EXCL: a name that is taken is never opened; another fresh name is tried instead.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path test = folder / test_file_name();
    const int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(cannot_save_to_text(folder, errno_text(errno)));
    }
    const bool closed = ::close(fd) == 0;
    const int close_error = errno;
    (void)::unlink(test.c_str());  // a test file that stays behind is no failure
    if (!closed) return fail(cannot_save_to_text(folder, errno_text(close_error)));
    return {};
  }
  return fail(cannot_save_to_text(folder, errno_text(EEXIST)));
}

}  // namespace tr::settings
