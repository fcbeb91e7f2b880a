// Saving one picture: the folder (created with its parents), the name (the given stem or the date
// and time, made free in the folder), the fitted encoding and the file, written whole beside its
// name and then moved under the first free one (never over another file); a failed write leaves
// nothing. Blocks; any thread but the main one. Failures are a SaveError with the folder being
// written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/rgba_image.h"
#include "capture/imaging/capture_error.h"
#include "capture/imaging/encode_to_fit.h"
#include "capture/saving/file_error.h"
#include "settings/settings.h"

namespace tr::capture {

struct SavedCapture {
  std::filesystem::path path;
  std::optional<FitReport> report;
};

struct SaveFailure {
  SaveError error;
  std::filesystem::path folder;
};

// "png", "jpg", "webp", "pdf".
std::string_view extension_for(settings::SaveFormat format);

// `scale` is the capture's display scale (the PDF page size); `limit` the largest file in
// bytes. A WebP picture with a side over libwebp's limit is saved as PNG (with a log line).
tl::expected<SavedCapture, SaveFailure> save_capture(const RgbaImage& image,
                                                     const std::filesystem::path& folder,
                                                     std::optional<std::string> stem,
                                                     settings::SaveFormat format,
                                                     settings::Compression compression, float scale,
                                                     std::optional<std::uint64_t> limit);

// The writing step of save_capture: the bytes go whole into a hidden temporary file in the
// folder, are flushed, and the file is then moved under the first free name of "{stem}.{ext}",
// "{stem} (2).{ext}", ... (a name someone else takes meanwhile is passed over, never replaced).
// Answers the file's path; a failure leaves no file.
tl::expected<std::filesystem::path, FileError> write_capture_file(
    const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
    std::span<const std::uint8_t> bytes);

}  // namespace tr::capture
