#include "updates/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "base/unique_fd.h"

namespace tr::updates {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// The private temporary folder of one installation, removed with what is left in it.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::filesystem::path path) : m_path(std::move(path)) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace

Result<std::filesystem::path> current_executable() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(format("the program's own file can't be found: {}", error.message()));
  const std::string text = path.string();
  if (text.size() >= kDeletedSuffix.size() &&
      text.compare(text.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) == 0)
    return fail(format("the program's own file was replaced or removed ({})", text));
  return path;
}

Status check_install_folder(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return fail(format("{} can't be written: {}", folder.string(), errno_text(errno)));
  return {};
}

std::string not_installable_message(std::string_view version) {
  return format(
      "Tessarune {} is available; update it the way you installed it (this copy's folder "
      "can't be written).",
      version);
}

Status replace_executable(const std::filesystem::path& executable, std::string_view bytes) {
  const auto folder = executable.parent_path();
  struct stat old_file {};
  const mode_t mode = ::stat(executable.c_str(), &old_file) == 0 ? (old_file.st_mode & 0777) : 0755;

  std::string pattern = (folder / ".tessarune-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)  // mode 0700
    return fail(format("couldn't make a private folder in {}: {}", folder.string(), errno_text(errno)));
  TemporaryFolder temporary{std::filesystem::path(pattern)};
  const auto file = temporary.path() / executable.filename();

  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  if (fd.get() < 0) return fail(format("couldn't create {}: {}", file.string(), errno_text(errno)));
  if (const int error = write_all(fd.get(), bytes))
    return fail(format("couldn't write {}: {}", file.string(), errno_text(error)));
  if (::fchmod(fd.get(), mode) != 0)
    return fail(format("couldn't set the permissions of {}: {}", file.string(), errno_text(errno)));
  if (::fsync(fd.get()) != 0)
    return fail(format("couldn't flush {}: {}", file.string(), errno_text(errno)));
  if (const int error = fd.close())
    return fail(format("couldn't write {}: {}", file.string(), errno_text(error)));
  if (::rename(file.c_str(), executable.c_str()) != 0)
    return fail(format("couldn't replace {}: {}", executable.string(), errno_text(errno)));

  // The rename lasts once the folder's entry is on disk too.
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) (void)::fsync(directory.get());
  return {};
}

Status restart_into(const std::filesystem::path& executable) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string program = executable.string();
  std::vector<char*> argv{program.data(), nullptr};
  ::execv(program.c_str(), argv.data());
  return fail(format("couldn't start {}: {}", program, errno_text(errno)));
}

}  // namespace tr::updates
