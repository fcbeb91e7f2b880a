/*
 * Saves a picture under a free name in a folder. save_capture makes the folder, settles the name
 * and format, encodes the picture and hands the bytes to write_capture_file, which fills one
 * temporary file and then offers it each candidate name until one is accepted. File errors are
 * turned into a SaveError on the way out, paired with the folder.
 */
#include "capture/saving/save_capture.h"

#include "base/atomic_file.h"
#include "base/log.h"
#include "capture/imaging/encode_to_fit.h"
#include "capture/imaging/webp_encode.h"
#include "capture/saving/date_time_name.h"
#include "capture/saving/unique_file.h"

namespace tr::capture {

using settings::SaveFormat;

std::string_view extension_for(SaveFormat format) {
  switch (format) {
    case SaveFormat::Png: return "png";
    case SaveFormat::Jpeg: return "jpg";
    case SaveFormat::Webp: return "webp";
    case SaveFormat::Pdf: return "pdf";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new format is not handled.
  return "png";
}

tl::expected<SavedCapture, SaveFailure> save_capture(const RgbaImage& image,
                                                     const std::filesystem::path& folder,
                                                     std::optional<std::string> stem,
                                                     SaveFormat format,
                                                     settings::Compression compression, float scale,
                                                     std::optional<std::uint64_t> limit) {
  auto failed = [&folder](SaveError error) {
    return tl::unexpected(SaveFailure{std::move(error), folder});
  };
  std::error_code made;
  // A folder that already exists is not an error here, so `made` is set only when the folder can't
  // be provided.
  std::filesystem::create_directories(folder, made);
  if (made) return failed(map_io_error(FileError::from(made), folder));

  const std::string name = stem ? std::move(*stem) : date_time_name();
  // The format must be settled before encoding, since it decides both the bytes and the extension;
  // changing it later would put one format under another's name.
  if (format == SaveFormat::Webp && (image.width > kWebpMaxSide || image.height > kWebpMaxSide)) {
    log::info("tessarune_lib::capture", "{}x{} is too large for WebP (at most {} a side); saving it as PNG",
              image.width, image.height, kWebpMaxSide);
    format = SaveFormat::Png;
  }

  auto encoded = encode_to_fit(image, format, compression, scale, limit);
  if (!encoded) return failed(std::move(encoded.error()));

  auto path = write_capture_file(folder, name, extension_for(format), encoded->bytes);
  if (!path) return failed(map_io_error(path.error(), folder));
  return SavedCapture{std::move(*path), encoded->report};
}

tl::expected<std::filesystem::path, FileError> write_capture_file(
    const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
    std::span<const std::uint8_t> bytes) {
  // The whole file is written and flushed beside its name first, then takes the first free
  // name of the sequence, never replacing a file: nothing appears half-written.
  auto file = AtomicFile::in_folder(folder);
  if (!file) return tl::unexpected(FileError::from(file.error().code));
  if (auto written = file->write(bytes); !written)
    return tl::unexpected(FileError::from(written.error().code));
  // The bytes are already in the temporary file, so a taken name costs only another commit
  // attempt, not another write. With "shot.png" and "shot (2).png" present, the third attempt
  // gives "shot (3).png".
  for (std::uint32_t n = 1; n <= kFreeNameCandidates; ++n) {
    std::filesystem::path path = folder / free_name(stem, extension, n);
    auto committed = file->commit_new(path);
    if (committed) return path;
    // The step is checked as well as the code: "file exists" means a taken name only when it comes
    // from the move to the final name. Any other failure ends the search.
    if (committed.error().step == WriteFailure::Step::Replace &&
        committed.error().code == std::errc::file_exists)
      continue;
    return tl::unexpected(FileError::from(committed.error().code));
  }
  return tl::unexpected(FileError{std::make_error_code(std::errc::file_exists), kEveryNameTaken});
}

}  // namespace tr::capture
