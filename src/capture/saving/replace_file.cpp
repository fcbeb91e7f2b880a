#include "capture/saving/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "base/text.h"
#include "capture/imaging/encode_to_fit.h"
#include "capture/imaging/webp_encode.h"
#include "capture/saving/file_error.h"
#include "capture/saving/unique_file.h"

namespace tr::capture {

namespace {

using settings::SaveFormat;

constexpr int kRenameAttempts = 5;
constexpr auto kRenamePause = std::chrono::milliseconds(50);

tl::unexpected<SaveFailure> failed(SaveError error, const std::filesystem::path& folder) {
  return tl::unexpected(SaveFailure{std::move(error), folder});
}

// Puts the written bytes on the disk before the file takes the target's place.
tl::expected<void, FileError> flush_to_disk(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(FileError::last());
  const bool synced = ::fsync(fd) == 0;
  const FileError error = FileError::last();
  ::close(fd);
  if (!synced) return tl::unexpected(error);
  return {};
}

tl::expected<void, FileError> write_temporary(UniqueFile& temp,
                                              const std::vector<std::uint8_t>& bytes) {
  auto written = temp.file.write_all(bytes);
  auto closed = temp.file.close();
  if (!written) return written;
  if (!closed) return closed;
  return flush_to_disk(temp.path);
}

// Moves the temporary file over the target; a refusal may be a reader holding the target for
// a moment, so it is tried again after a growing pause.
tl::expected<void, FileError> rename_over(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  for (int attempt = 1;; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    const FileError error = FileError::last();
    const bool refused = error.code == std::errc::permission_denied ||
                         error.code == std::errc::operation_not_permitted;
    if (!refused || attempt >= kRenameAttempts)
      return tl::unexpected(error);
    std::this_thread::sleep_for(kRenamePause * attempt);
  }
}

tl::expected<SavedCapture, SaveFailure> replace_in_place(const SaveAsJob& job, SaveFormat format,
                                                         const std::filesystem::path& folder,
                                                         const std::string& name) {
  auto encoded = encode_to_fit(*job.image, format, job.compression, job.scale, job.limit);
  if (!encoded) return failed(std::move(encoded.error()), folder);

  auto temp = create_unique_file(folder, kReplaceTempStem, kReplaceTempExt);
  if (!temp) return failed(map_io_error(temp.error(), folder), folder);

  auto outcome = write_temporary(*temp, encoded->bytes);
  struct stat target {};
  const bool existed = ::stat(job.path.c_str(), &target) == 0;
  if (outcome && existed && ::chmod(temp->path.c_str(), target.st_mode & 07777) != 0)
    outcome = tl::unexpected(FileError::last());
  if (outcome) outcome = rename_over(temp->path, job.path);
  if (outcome) return SavedCapture{job.path, std::move(encoded->report)};

  ::unlink(temp->path.c_str());
  SaveError error = map_io_error(outcome.error(), folder);
  if (existed && error.kind == SaveError::Kind::NotAllowed)
    error = SaveError::other(
        tr::format("{} couldn't be replaced; it may be read-only or open in another app", name));
  return failed(std::move(error), folder);
}

}  // namespace

std::optional<SaveFormat> format_of_extension(std::string_view extension) {
  if (extension == "png") return SaveFormat::Png;
  if (extension == "jpg" || extension == "jpeg") return SaveFormat::Jpeg;
  if (extension == "webp") return SaveFormat::Webp;
  if (extension == "pdf") return SaveFormat::Pdf;
  return std::nullopt;
}

tl::expected<SavedCapture, SaveFailure> replace_file_safely(const SaveAsJob& job) {
  const std::filesystem::path folder =
      job.path.has_parent_path() ? job.path.parent_path() : std::filesystem::path(".");
  const std::string name = job.path.filename().string();
  if (name.empty()) return failed(SaveError::other("the file has no name"), folder);

  std::string extension = job.path.extension().string();
  if (!extension.empty()) extension = ascii_lower(std::string_view(extension).substr(1));
  const auto format = format_of_extension(extension);
  if (!format)
    return save_capture(*job.image, folder, name, job.format, job.compression, job.scale, job.limit);

  if (*format == SaveFormat::Webp &&
      (job.image->width > kWebpMaxSide || job.image->height > kWebpMaxSide)) {
    std::string stem = job.path.stem().string();
    if (stem.empty()) stem = name;
    return save_capture(*job.image, folder, std::move(stem), SaveFormat::Webp, job.compression,
                        job.scale, job.limit);
  }
  return replace_in_place(job, *format, folder, name);
}

}  // namespace tr::capture
