/*
 * Writes a capture to the exact path the user chose. The path's extension picks the route: an
 * unknown one, or a picture too large for WebP, goes to save_capture and takes a free name, while
 * a known one is encoded, written to a temporary file in the same folder and moved over the
 * target. The target is only touched by that last move, so a failed encoding or write leaves it as
 * it was.
 */
#include "capture/saving/replace_file.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "base/atomic_file.h"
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

// The temporary file of a replacement under the first free name of ".tessarune-save.part",
// ".tessarune-save (2).part", ...: a file left there by someone else is passed over and kept.
tl::expected<AtomicFile, FileError> create_temporary(const std::filesystem::path& target,
                                                     const std::filesystem::path& folder) {
  for (std::uint32_t n = 1; n <= kFreeNameCandidates; ++n) {
    AtomicWriteOptions options;
    options.temporary = folder / free_name(kReplaceTempStem, kReplaceTempExt, n);
    auto file = AtomicFile::replacing(target, options);
    if (file) return std::move(*file);
    // Only a taken temporary name moves on to the next candidate; another failure, such as a
    // missing folder, would repeat for each name and is answered at once.
    if (file.error().code == std::errc::file_exists) continue;
    return tl::unexpected(FileError::from(file.error().code));
  }
  return tl::unexpected(FileError{std::make_error_code(std::errc::file_exists), kEveryNameTaken});
}

// Moves the temporary file over the target; a refusal may be a reader holding the target for
// a moment, so it is tried again after a growing pause.
tl::expected<void, FileError> commit_over(AtomicFile& file) {
  // The pauses grow with the attempt: 50, 100, 150 and 200 ms, so a target that stays refused
  // blocks the thread for about half a second before the fifth refusal is answered.
  for (int attempt = 1;; ++attempt) {
    auto committed = file.commit();
    if (committed) return {};
    const FileError error = FileError::from(committed.error().code);
    // Only a refusal in the replacing step is worth another try; a permission error from an
    // earlier step, or any other error, ends the loop at once.
    const bool refused = committed.error().step == WriteFailure::Step::Replace &&
                         (error.code == std::errc::permission_denied ||
                          error.code == std::errc::operation_not_permitted);
    if (!refused || attempt >= kRenameAttempts) return tl::unexpected(error);
    std::this_thread::sleep_for(kRenamePause * attempt);
  }
}

tl::expected<SavedCapture, SaveFailure> replace_in_place(const SaveAsJob& job, SaveFormat format,
                                                         const std::filesystem::path& folder,
                                                         const std::string& name) {
  // Encoding comes before any file is created, so a picture that can't be made to fit the limit
  // leaves the folder untouched.
  auto encoded = encode_to_fit(*job.image, format, job.compression, job.scale, job.limit);
  if (!encoded) return failed(std::move(encoded.error()), folder);

  // An existing file keeps its mode (the base writer carries it over).
  auto temp = create_temporary(job.path, folder);
  if (!temp) return failed(map_io_error(temp.error(), folder), folder);
  tl::expected<void, FileError> outcome;
  if (auto written = temp->write(encoded->bytes); !written)
    outcome = tl::unexpected(FileError::from(written.error().code));
  // A failed write has already put its error in `outcome`, so the incomplete file is never moved
  // over the target.
  if (outcome) outcome = commit_over(*temp);
  if (outcome) return SavedCapture{job.path, std::move(encoded->report)};

  std::error_code ignored;
  // If the check itself fails it answers false, and the general not-allowed error is kept. The
  // message about replacing is used only when there is a file to replace.
  const bool existed = std::filesystem::exists(job.path, ignored);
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
  // A bare name such as "shot.png" has no parent path, so it is written in the current folder.
  const std::filesystem::path folder =
      job.path.has_parent_path() ? job.path.parent_path() : std::filesystem::path(".");
  const std::string name = job.path.filename().string();
  if (name.empty()) return failed(SaveError::other("the file has no name"), folder);

  std::string extension = job.path.extension().string();
  // The dot is dropped and the case folded, so "shot.JPG" is looked up as "jpg".
  if (!extension.empty()) extension = ascii_lower(std::string_view(extension).substr(1));
  const auto format = format_of_extension(extension);
  // The whole name serves as the stem, so an unknown ending is kept: "notes.v2" saved as PNG
  // becomes "notes.v2.png".
  if (!format)
    return save_capture(*job.image, folder, name, job.format, job.compression, job.scale, job.limit);

  // save_capture turns such a picture into a PNG, so it can't go in place under a .webp name. Only
  // the stem is passed on: "wide.webp" becomes "wide.png", or "wide (2).png" if that is taken.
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
