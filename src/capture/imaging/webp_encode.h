// Lossless WebP through libwebp. Any thread; failures are libwebp's error, as text.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::capture {

// The largest side libwebp takes.
inline constexpr std::uint32_t kWebpMaxSide = 16383;

// The picture as lossless WebP with libwebp's default lossless settings (those of
// WebPEncodeLosslessRGBA), keeping the exact colour of transparent pixels, so the file decodes
// to the very same pixels.
Result<std::vector<std::uint8_t>> webp_lossless(const RgbaImage& image);

}  // namespace tr::capture
