/*
 * Finds the running program's file, tests its folder, swaps the file for new bytes and starts the
 * result in the same process. current_executable gives the path that the other steps work on and
 * has to be asked before the swap: afterwards /proc/self/exe points to the removed old file and
 * the call fails. restart_into runs whatever the path holds by then.
 */
#include "updates/update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/text.h"

namespace tr::updates {

namespace {

// Linux adds this to the link's target once the running file is unlinked or renamed over. A
// program whose real name ends this way is refused as well.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// The private temporary folder of one installation, removed with what is left in it.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::filesystem::path path) : m_path(std::move(path)) {}
  ~TemporaryFolder() {
    std::error_code ignored;
    // The error-code form keeps a failed removal from throwing out of the destructor; the folder
    // then simply stays behind.
    std::filesystem::remove_all(m_path, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other was still using
  // it.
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
  // Renaming over a file needs write and search permission on the folder, not on the file.
  // AT_EACCESS asks for the effective user, as the later file calls do, where plain access would
  // ask for the real one.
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
  // The new executable takes the old one's permissions, or the usual ones when it is gone.
  std::error_code unread;
  const auto old_file = std::filesystem::status(executable, unread);
  // A failed lookup leaves a status that doesn't count as existing, so 0755 applies. perms::all
  // covers 0777 only, so a mode of 04755 becomes 0755.
  const auto mode = std::filesystem::exists(old_file)
                        ? old_file.permissions() & std::filesystem::perms::all
                        : std::filesystem::perms(0755);

  // Made beside the executable because a rename can't cross file systems, as one from /tmp might.
  // mkdtemp writes the final name over the X's in this string.
  std::string pattern = (folder / ".tessarune-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)  // mode 0700
    return fail(format("couldn't make a private folder in {}: {}", folder.string(), errno_text(errno)));
  // Created only after mkdtemp succeeded; from here every return removes the folder.
  TemporaryFolder temporary{std::filesystem::path(pattern)};
  const auto file = temporary.path() / executable.filename();

  AtomicWriteOptions options;
  options.mode = mode;
  options.temporary = file;  // made only when free
  auto written = write_file_atomically(executable, bytes, options);
  if (written) return {};
  const WriteFailure& failure = written.error();
  const std::string reason = failure.code.message();
  switch (failure.step) {
    case WriteFailure::Step::Create:
      return fail(format("couldn't create {}: {}", file.string(), reason));
    case WriteFailure::Step::Write:
      return fail(format("couldn't write {}: {}", file.string(), reason));
    case WriteFailure::Step::Permissions:
      return fail(format("couldn't set the permissions of {}: {}", file.string(), reason));
    case WriteFailure::Step::Flush:
      return fail(format("couldn't flush {}: {}", file.string(), reason));
    // The new file was complete by this step, so the message names the executable instead.
    case WriteFailure::Step::Replace:
      break;
  }
  return fail(format("couldn't replace {}: {}", executable.string(), reason));
}

Status restart_into(const std::filesystem::path& executable) {
  // execv discards unwritten stdio buffers along with the old process image.
  std::fflush(stdout);
  std::fflush(stderr);
  std::string program = executable.string();
  // The array points into `program`, which must live until execv. The path is the only argument,
  // so the current command line isn't passed on.
  std::vector<char*> argv{program.data(), nullptr};
  ::execv(program.c_str(), argv.data());
  return fail(format("couldn't start {}: {}", program, errno_text(errno)));
}

}  // namespace tr::updates
