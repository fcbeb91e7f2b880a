// PNG encoding of RGBA pictures: 8-bit RGBA, adaptive row filtering (each row picks its filter).
// Any thread; failures are the encoder's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"
#include "capture/rgba_image.h"

namespace tr::capture {

// How hard deflate works: the fastest mode (the clipboard, drag files), zlib level 6 or level 9.
enum class PngCompression { Fastest, Level6, Level9 };

// Takes the next bytes of the file; answers false when it cannot (the encoding then fails).
using PngWriter = std::function<bool(std::span<const std::uint8_t> bytes)>;

// Encodes width × height RGBA pixels through `write`. Fails with "Invalid buffer length" when the
// pixels are not exactly width × height × 4 bytes, "the PNG could not be written" when the writer
// refuses, else with libpng's text.
Status write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 PngCompression compression, const PngWriter& write);

// The same into memory.
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image,
                                             PngCompression compression = PngCompression::Fastest);

}  // namespace tr::capture
