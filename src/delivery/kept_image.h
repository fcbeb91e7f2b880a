// Reading a kept capture back into a picture: a file or bytes that hold a PNG, decoded with a
// memory limit and converted to RGBA. Any thread; failures are sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"
#include "library/history.h"

namespace tr::delivery {

inline constexpr const char* kNotKeptAnymore =
    "The last screenshot isn't kept anymore. Take a new one.";

// The most memory a decoded kept picture may take (512 MiB); there is no separate limit on
// width or height.
inline constexpr std::uint64_t kKeptDecodeLimit = 536870912;

// The picture the bytes hold, as 8-bit RGBA; fails with the decoder's own error text (also for
// a picture that would take more than kKeptDecodeLimit bytes).
Result<RgbaImage> decode_kept_bytes(std::span<const std::uint8_t> bytes);

// The picture in the file; a read or decode failure is logged under `tessarune_lib::kept` and
// answers "The last screenshot isn't kept anymore. Take a new one.".
Result<RgbaImage> load_kept_image(const std::filesystem::path& path);

// Body of a blocking-pool task: load_kept_image of the path.
Result<RgbaImage> kept_file_task(const std::filesystem::path& path);

// The sentence of a Recent captures failure.
std::string keep_error_message(const library::HistoryError& error);

}  // namespace tr::delivery
