// Encoding a capture in the format and compression of the settings, in memory: PNG (an exact
// palette at high compression when the picture has at most 256 colours), JPEG, lossless WebP or
// a one-page PDF. No format resizes the picture. Any thread; failures are the encoder's text.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "settings/settings.h"

namespace tr::capture {

// The JPEG quality of each compression: 95 (low), 88 (medium), 72 (high).
int jpeg_quality(settings::Compression compression);

// The PNG of high compression: indexed with the picture's exact palette when it has at most 256
// distinct RGBA values, else (or when that writer fails) RGBA at zlib level 9.
Result<std::vector<std::uint8_t>> png_high(const RgbaImage& image);

// `scale` is the display scale of the capture; only the PDF's page size uses it.
Result<std::vector<std::uint8_t>> encode_capture(const RgbaImage& image, settings::SaveFormat format,
                                                 settings::Compression compression, float scale);

}  // namespace tr::capture
