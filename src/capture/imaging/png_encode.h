// PNG encoding: 8-bit RGBA pictures (colour type 6, opaque or not), and 8-bit indexed pictures
// with their palette (PLTE, and tRNS when an entry is translucent). Adaptive row filtering (each
// row picks its filter, as libpng picks). A file is never larger than libpng with zlib makes it at
// the same compression: an RGBA picture under 2 MiB of rows is libpng's very stream (or a shorter
// one at the fastest compression); a larger one is deflated in bands of at least 1 MiB on up to 8
// threads, each band the shorter of two codings. Palette indices under 512 KiB are libpng's very
// stream at level 9; larger ones are deflated in bands of at least 128 KiB on up to 8 threads,
// each by libdeflate at level 10, and by zlib at level 9 too unless a sample rules it out. Any
// thread, joined before returning; failures are the encoder's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::capture {

// How hard deflate works: the fastest mode (the clipboard, drag files), level 6 or level 9.
enum class PngCompression { Fastest, Level6, Level9 };

// Takes the next bytes of the file; answers false when it cannot (the encoding then fails).
using PngWriter = std::function<bool(std::span<const std::uint8_t> bytes)>;

// Encodes width × height RGBA pixels through `write`, in one call. Fails with "Invalid buffer
// length" when the pixels are not exactly width × height × 4 bytes, "the PNG could not be
// written" when the writer refuses, else with the encoder's text (no pixels, a side over a
// million pixels, memory).
Status write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 PngCompression compression, const PngWriter& write);

// The same into memory.
Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image,
                                             PngCompression compression = PngCompression::Fastest);

// One colour of a palette.
struct PaletteEntry {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const PaletteEntry&) const = default;
};

// An indexed PNG (colour type 3, bit depth 8: one index byte per pixel whatever the palette's
// size), no larger than zlib's level 9 makes it. PLTE holds every entry's red, green and blue in
// order; tRNS holds every entry's alpha, untrimmed, and is written only when some entry is not
// opaque. Fails when the palette has no entry or more than 256, when there are not width × height
// indices or one names no entry, else with the encoder's text.
Result<std::vector<std::uint8_t>> write_palette_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const PaletteEntry> palette,
                                                    std::span<const std::uint8_t> indices);

}  // namespace tr::capture
