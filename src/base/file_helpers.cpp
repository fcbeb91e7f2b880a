/*
 * Reads whole files, renames unreadable ones out of the way and makes private folders with random
 * names. Failures come back as values: an error code, an empty optional or a failure text.
 * make_unique_temp_folder only chooses the parent and the stem; creation, retries and mode are
 * left to make_private_folder.
 */
#include "base/file_helpers.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/unique_fd.h"

namespace tr {

namespace {

constexpr int kTempFolderTries = 20;

// A fresh random number; falls back to a clock-and-counter mix if the kernel refuses.
std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  static std::atomic<std::uint64_t> counter{0};
  // The counter keeps two calls at one clock reading apart: it shifts the sum by multiples of an
  // odd number, and the steps below map different inputs to different outputs.
  std::uint64_t x = static_cast<std::uint64_t>(
                        std::chrono::steady_clock::now().time_since_epoch().count()) +
                    0x9e3779b97f4a7c15ULL * (counter.fetch_add(1) + 1);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::filesystem::path system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; taken as it is, it would make folders relative to the current
  // directory.
  if (tmpdir != nullptr && tmpdir[0] != '\0') return tmpdir;
  return "/tmp";
}

tl::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return tl::unexpected(std::error_code(errno, std::generic_category()));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // Only a zero read ends the file, so no size is asked for beforehand; files under /proc, which
    // report a size of zero, are read in full too.
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(std::error_code(errno, std::generic_category()));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::filesystem::path> move_aside_bad_file(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::filesystem::path aside = path;
  aside += ".bad";
  std::error_code error;
  std::filesystem::rename(path, aside, error);
  if (error) {
    log::warn("tessarune_lib::bad_file", "{} can't be read, and not set aside: {}",
              path.string(), error.message());
    return std::nullopt;
  }
  log::warn("tessarune_lib::bad_file", "{} can't be read; kept as {} and started again",
            path.string(), aside.string());
  return aside;
}

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view stem) {
  for (int attempt = 0; attempt < kTempFolderTries; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%llx", static_cast<unsigned long long>(random_u64()));
    std::filesystem::path folder = parent / (std::string(stem) + suffix);
    // mkdir is itself the test for a free name: it fails on whatever is already there, even a
    // symbolic link, so no earlier look is needed.
    if (::mkdir(folder.c_str(), 0700) == 0) {
      ::chmod(folder.c_str(), 0700);  // whatever the umask: private to this user
      return folder;
    }
    // Only a taken name is worth another draw; a missing parent, say, fails at once with the
    // system's sentence.
    if (errno == EEXIST) continue;
    return fail(errno_text(errno));
  }
  return fail("couldn't find an unused folder name");
}

Result<std::filesystem::path> make_unique_temp_folder(std::string_view prefix) {
  return make_private_folder(system_temp_folder(),
                             std::string(prefix) + "-" + std::to_string(getpid()));
}

}  // namespace tr
