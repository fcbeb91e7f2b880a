// Writing a capture exactly where the user pointed in the save dialog: a name without a known
// extension gets the format's one under a free name, and an existing file is replaced whole
// through a temporary file in the same folder, never half-written. Blocks; any thread but the
// main one. Failures are a SaveError with the folder being written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "base/rgba_image.h"
#include "capture/saving/save_capture.h"
#include "settings/settings.h"

namespace tr::capture {

// What one Save-as write needs; the format and compression are those the dialog was opened with.
struct SaveAsJob {
  std::optional<std::uint64_t> limit;
  std::shared_ptr<const RgbaImage> image;
  std::filesystem::path path;
  settings::SaveFormat format = settings::SaveFormat::Png;
  settings::Compression compression = settings::Compression::Medium;
  float scale = 1.0f;
};

// The temporary file of a replacement: ".tessarune-save.part", or a free name after it.
inline constexpr std::string_view kReplaceTempStem = ".tessarune-save";
inline constexpr std::string_view kReplaceTempExt = "part";

// The format whose file types hold this extension (lower-cased, without the dot): png; jpg or
// jpeg; webp; pdf. None for any other.
std::optional<settings::SaveFormat> format_of_extension(std::string_view extension);

// Writes the job's picture at its path. A known extension decides the format and the file is
// written in place, replacing an existing one only once the new bytes are safely on disk (its
// mode carried over); a rename refused with "permission denied" is tried up to five times.
// Without a known extension the format's extension is appended and a free name taken.
tl::expected<SavedCapture, SaveFailure> replace_file_safely(const SaveAsJob& job);

}  // namespace tr::capture
