// Writing a file so that its name only ever holds a whole file: the bytes go into a temporary
// file beside it, which is given its mode, flushed to disk and closed, then renamed over the
// name; the folder is flushed last. Every file the program writes goes through here. Blocking;
// any thread. A failure leaves whatever the name held before, and no temporary file once the
// AtomicFile is gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "base/unique_fd.h"

namespace tr {

// Where a write failed, for the caller's own sentence.
struct WriteFailure {
  enum class Step {
    Create,       // making the temporary file
    Write,        // writing the bytes, or the late failure a close reports
    Permissions,  // giving the file its mode
    Flush,        // putting it on the disk
    Replace,      // renaming it to its name (or, for a new name, finding the name taken)
  };
  Step step = Step::Write;
  // The temporary file; the final name for Replace; the folder when the folder is missing.
  std::filesystem::path file;
  std::error_code code;  // an errno value in the generic category

  // "{the system's sentence} ({file})".
  std::string text() const;
};

struct AtomicWriteOptions {
  // The file's permissions, set exactly. Without one, a regular file being replaced keeps its
  // own, and a new file gets 0666 less the umask.
  std::optional<std::filesystem::perms> mode;
  // The temporary file, on the same file system as the final name. Without one, a hidden name
  // beside the final one that no other write uses: ".{name}.{pid}.{n}.tmp" (for in_folder the
  // name is kInFolderName).
  std::filesystem::path temporary;
  // For a given temporary file: a file already there (left by an earlier run) is truncated and
  // used when true; when false the write fails with file_exists.
  bool reuse_temporary = false;
};

// The name in the temporary names of files made by AtomicFile::in_folder.
inline constexpr std::string_view kInFolderName = "tessarune";

// A file being written. Until it is committed its bytes are only in the temporary file, which
// goes when the object does. After a failed write or flush it can only be dropped; after a
// failed rename commit may be tried again.
class AtomicFile {
 public:
  // A file that replaces `path` (or creates it) when committed.
  static tl::expected<AtomicFile, WriteFailure> replacing(const std::filesystem::path& path,
                                                          AtomicWriteOptions options = {});
  // A file in `folder` whose name is chosen when it is committed with commit_new.
  static tl::expected<AtomicFile, WriteFailure> in_folder(const std::filesystem::path& folder,
                                                          AtomicWriteOptions options = {});

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  const std::filesystem::path& temporary() const { return m_temporary; }

  // Appends every byte to the temporary file.
  tl::expected<void, WriteFailure> write(std::span<const std::uint8_t> bytes);
  tl::expected<void, WriteFailure> write(std::string_view bytes);

  // Puts the file in place of the path given to replacing().
  tl::expected<void, WriteFailure> commit();
  // Puts the file under `path` only when no file has that name; a name taken fails with
  // Replace and file_exists, and another name may be tried.
  tl::expected<void, WriteFailure> commit_new(const std::filesystem::path& path);

 private:
  AtomicFile() = default;
  static tl::expected<AtomicFile, WriteFailure> create(const std::filesystem::path& folder,
                                                       const std::string& name,
                                                       std::optional<std::filesystem::perms> mode,
                                                       const AtomicWriteOptions& options);
  // Mode, flush and close, once; the first failure is kept and answered again.
  tl::expected<void, WriteFailure> finish();
  void remove_temporary();
  // The temporary file is gone or renamed: no longer ours to remove.
  void forget_temporary();

  std::filesystem::path m_target;  // empty for a file made by in_folder
  std::filesystem::path m_temporary;
  UniqueFd m_fd;
  std::optional<std::filesystem::perms> m_mode;  // set on the file before it is flushed
  std::optional<WriteFailure> m_failure;
  bool m_finished = false;
  bool m_noted = false;  // the temporary file's name is among those in use in this process
};

// The whole file in one call: AtomicFile::replacing, write, commit.
tl::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes,
                                                       AtomicWriteOptions options = {});
tl::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view bytes,
                                                       AtomicWriteOptions options = {});

// The parts of a temporary name this writer makes when it is given none,
// ".{name}.{pid}.{n}.tmp"; nothing for any other file name.
struct TemporaryName {
  std::string name;
  pid_t pid = 0;
  std::uint64_t number = 0;
};
std::optional<TemporaryName> parse_temporary_name(std::string_view file_name);

// Removes the file at `path` unless it is the temporary file of a write under way in this
// process; the check and the removal happen under the lock every such write takes to name its
// file, so a write never loses its file to this. Answers 0, EBUSY for a file in use, or the
// errno of the failed removal.
int remove_unless_in_use(const std::filesystem::path& path);

}  // namespace tr
