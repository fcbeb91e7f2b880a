#include "capture/saving/save_capture.h"

#include <unistd.h>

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
  std::filesystem::create_directories(folder, made);
  if (made) return failed(map_io_error(FileError::from(made), folder));

  const std::string name = stem ? std::move(*stem) : date_time_name();
  if (format == SaveFormat::Webp && (image.width > kWebpMaxSide || image.height > kWebpMaxSide)) {
    log::info("tessarune_lib::capture", "{}x{} is too large for WebP (at most {} a side); saving it as PNG",
              image.width, image.height, kWebpMaxSide);
    format = SaveFormat::Png;
  }

  auto encoded = encode_to_fit(image, format, compression, scale, limit);
  if (!encoded) return failed(std::move(encoded.error()));

  auto file = create_unique_file(folder, name, extension_for(format));
  if (!file) return failed(map_io_error(file.error(), folder));
  auto written = file->file.write_all(encoded->bytes);
  if (written) written = file->file.close();
  if (!written) {
    (void)file->file.close();
    ::unlink(file->path.c_str());
    return failed(map_io_error(written.error(), folder));
  }
  return SavedCapture{std::move(file->path), encoded->report};
}

}  // namespace tr::capture
