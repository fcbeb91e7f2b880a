#include "settings/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "base/unique_fd.h"

namespace tr::settings {

namespace {

std::string system_failure(int error, const std::filesystem::path& path) {
  return format("{} ({})", std::error_code(error, std::generic_category()).message(),
                path.string());
}

std::atomic<unsigned> g_temp_counter{0};

}  // namespace

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(system_failure(errno, path));
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return std::optional<std::string>(std::move(bytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_failure(errno, path));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Status replace_text_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail(system_failure(made.value(), folder));

  const std::filesystem::path temp =
      folder / format(".{}.{}.{}.tmp", path.filename().string(), ::getpid(), g_temp_counter++);
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(system_failure(errno, temp));
  const auto give_up = [&temp](int error) {
    ::unlink(temp.c_str());
    return fail(system_failure(error, temp));
  };
  if (const int error = write_all(fd.get(), text)) return give_up(error);
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (fd.close() != 0) return give_up(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(system_failure(error, path));
  }
  // The rename is durable once the folder is flushed; a folder that cannot be flushed is no
  // failure of the write itself.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
  return {};
}

}  // namespace tr::settings
