#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"

namespace tr {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tessarune_lib::files";
// Hidden names of this process that are taken (left by a crashed process of the same pid) are
// passed over this many times before the write gives up.
constexpr int kTemporaryNameTries = 100;

std::atomic<unsigned> g_temporary_counter{0};

// The file names of the temporary files this process's writes have made under names of their
// own and not yet removed or renamed. The counter in each name makes it unique in the process.
class TemporariesInUse {
 public:
  static TemporariesInUse& get() {
    static TemporariesInUse in_use;
    return in_use;
  }
  std::mutex& lock() { return m_lock; }
  // With the lock held.
  bool contains(const std::string& name) const { return m_names.count(name) != 0; }
  void add(const fs::path& path) {
    std::lock_guard hold(m_lock);
    m_names.insert(path.filename().string());
  }
  void drop(const fs::path& path) {
    std::lock_guard hold(m_lock);
    m_names.erase(path.filename().string());
  }

 private:
  std::mutex m_lock;
  std::set<std::string> m_names;
};

std::error_code error_of(int error) { return std::error_code(error, std::generic_category()); }

tl::unexpected<WriteFailure> failed(WriteFailure::Step step, fs::path file, int error) {
  return tl::unexpected(WriteFailure{step, std::move(file), error_of(error)});
}

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The permissions of the regular file at `path`, or none when there is no such file.
std::optional<fs::perms> regular_file_mode(const fs::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return static_cast<fs::perms>(facts.st_mode & 07777);
}

// A rename that never replaces: the name taken fails with EEXIST. Where the file system has no
// such rename the file is linked under the name, and where it has no links either the name is
// reserved by creating it empty and then renamed over. Answers 0 or the errno.
int rename_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;

  if (::link(from.c_str(), to.c_str()) == 0) {
    (void)::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return errno;

  UniqueFd reserved(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!reserved) return errno;
  reserved.reset();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    (void)::unlink(to.c_str());
    return error;
  }
  return 0;
}

// Makes a rename in the folder last. The rename has happened either way, so a failure is only
// logged.
void flush_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd && ::fsync(fd.get()) == 0) return;
  log::warn(kLogTarget, "could not flush the folder {}: {}", folder.string(), errno_text(errno));
}

}  // namespace

std::string WriteFailure::text() const {
  return format("{} ({})", errno_text(code.value()), file.string());
}

tl::expected<AtomicFile, WriteFailure> AtomicFile::replacing(const fs::path& path,
                                                             AtomicWriteOptions options) {
  const std::string name = path.filename().string();
  if (name.empty()) return failed(WriteFailure::Step::Create, path, EISDIR);
  const auto mode = options.mode ? options.mode : regular_file_mode(path);
  auto file = create(folder_of(path), name, mode, options);
  if (file) file->m_target = path;
  return file;
}

tl::expected<AtomicFile, WriteFailure> AtomicFile::in_folder(const fs::path& folder,
                                                             AtomicWriteOptions options) {
  return create(folder.empty() ? fs::path(".") : folder, std::string(kInFolderName), options.mode,
                options);
}

tl::expected<AtomicFile, WriteFailure> AtomicFile::create(const fs::path& folder,
                                                          const std::string& name,
                                                          std::optional<fs::perms> mode,
                                                          const AtomicWriteOptions& options) {
  // A file whose mode is set later is private while its bytes arrive; a new file with the
  // default mode is made with it at once, so the umask and the folder's default ACL apply.
  const mode_t creation_mode = mode ? 0600 : 0666;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  AtomicFile file;
  file.m_mode = mode;
  if (!options.temporary.empty()) {
    file.m_temporary = options.temporary;
    file.m_fd.reset(::open(file.m_temporary.c_str(),
                           flags | (options.reuse_temporary ? O_TRUNC : O_EXCL), creation_mode));
  } else {
    // The name is noted as in use before the file exists, so a sweep of leftovers never
    // takes it (remove_unless_in_use).
    for (int attempt = 0; attempt < kTemporaryNameTries && !file.m_fd; ++attempt) {
      file.m_temporary = folder / format(".{}.{}.{}.tmp", name, ::getpid(), g_temporary_counter++);
      TemporariesInUse::get().add(file.m_temporary);
      file.m_fd.reset(::open(file.m_temporary.c_str(), flags | O_EXCL, creation_mode));
      if (file.m_fd) {
        file.m_noted = true;
        break;
      }
      const int error = errno;
      TemporariesInUse::get().drop(file.m_temporary);
      errno = error;
      if (error != EEXIST) break;
    }
  }
  if (!file.m_fd) {
    const int error = errno;
    fs::path named = file.m_temporary;
    if (error == ENOENT || error == ENOTDIR) named = folder_of(named);  // the folder is missing
    file.m_temporary.clear();  // not ours: nothing to remove
    return failed(WriteFailure::Step::Create, std::move(named), error);
  }
  return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temporary(std::exchange(other.m_temporary, {})),
      m_fd(std::move(other.m_fd)),
      m_mode(other.m_mode),
      m_failure(std::move(other.m_failure)),
      m_finished(other.m_finished),
      m_noted(std::exchange(other.m_noted, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    remove_temporary();
    m_target = std::move(other.m_target);
    m_temporary = std::exchange(other.m_temporary, {});
    m_fd = std::move(other.m_fd);
    m_mode = other.m_mode;
    m_failure = std::move(other.m_failure);
    m_finished = other.m_finished;
    m_noted = std::exchange(other.m_noted, false);
  }
  return *this;
}

AtomicFile::~AtomicFile() { remove_temporary(); }

void AtomicFile::remove_temporary() {
  m_fd.reset();
  if (!m_temporary.empty()) (void)::unlink(m_temporary.c_str());
  forget_temporary();
}

void AtomicFile::forget_temporary() {
  if (m_noted) TemporariesInUse::get().drop(m_temporary);
  m_noted = false;
  m_temporary.clear();
}

tl::expected<void, WriteFailure> AtomicFile::write(std::span<const std::uint8_t> bytes) {
  if (m_failure) return tl::unexpected(*m_failure);
  if (!m_fd) return failed(WriteFailure::Step::Write, m_temporary, EBADF);
  if (const int error = write_all(m_fd.get(), bytes)) {
    m_failure = WriteFailure{WriteFailure::Step::Write, m_temporary, error_of(error)};
    return tl::unexpected(*m_failure);
  }
  return {};
}

tl::expected<void, WriteFailure> AtomicFile::write(std::string_view bytes) {
  return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

tl::expected<void, WriteFailure> AtomicFile::finish() {
  if (m_failure) return tl::unexpected(*m_failure);
  if (m_finished) return {};
  const auto fault = [this](WriteFailure::Step step, int error) {
    m_failure = WriteFailure{step, m_temporary, error_of(error)};
    return tl::unexpected(*m_failure);
  };
  if (!m_fd) return fault(WriteFailure::Step::Write, EBADF);
  if (m_mode && ::fchmod(m_fd.get(), static_cast<mode_t>(*m_mode) & 07777) != 0)
    return fault(WriteFailure::Step::Permissions, errno);
  if (::fsync(m_fd.get()) != 0) return fault(WriteFailure::Step::Flush, errno);
  if (const int error = m_fd.close()) return fault(WriteFailure::Step::Write, error);
  m_finished = true;
  return {};
}

tl::expected<void, WriteFailure> AtomicFile::commit() {
  if (m_target.empty()) return failed(WriteFailure::Step::Replace, m_temporary, EINVAL);
  if (auto finished = finish(); !finished) return finished;
  if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
    return failed(WriteFailure::Step::Replace, m_target, errno);
  forget_temporary();
  flush_folder(folder_of(m_target));
  return {};
}

tl::expected<void, WriteFailure> AtomicFile::commit_new(const fs::path& path) {
  if (auto finished = finish(); !finished) return finished;
  if (const int error = rename_without_replacing(m_temporary, path))
    return failed(WriteFailure::Step::Replace, path, error);
  forget_temporary();
  flush_folder(folder_of(path));
  return {};
}

std::optional<TemporaryName> parse_temporary_name(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (file_name.size() <= kSuffix.size() || file_name.front() != '.' ||
      file_name.substr(file_name.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  std::string_view rest = file_name.substr(1, file_name.size() - 1 - kSuffix.size());
  // The last two dot-separated parts are decimal numbers; what goes before them is the name.
  const auto last_number = [&rest](auto& value) {
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == rest.size()) return false;
    const std::string_view digits = rest.substr(dot + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    rest = rest.substr(0, dot);
    return true;
  };
  TemporaryName parts;
  if (!last_number(parts.number) || !last_number(parts.pid) || parts.pid <= 0 || rest.empty())
    return std::nullopt;
  parts.name = std::string(rest);
  return parts;
}

int remove_unless_in_use(const fs::path& path) {
  auto& in_use = TemporariesInUse::get();
  std::lock_guard hold(in_use.lock());
  if (in_use.contains(path.filename().string())) return EBUSY;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

tl::expected<void, WriteFailure> write_file_atomically(const fs::path& path,
                                                       std::span<const std::uint8_t> bytes,
                                                       AtomicWriteOptions options) {
  auto file = AtomicFile::replacing(path, std::move(options));
  if (!file) return tl::unexpected(std::move(file.error()));
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

tl::expected<void, WriteFailure> write_file_atomically(const fs::path& path,
                                                       std::string_view bytes,
                                                       AtomicWriteOptions options) {
  return write_file_atomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      std::move(options));
}

}  // namespace tr
