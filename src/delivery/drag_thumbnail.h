// The toast's small picture of a capture: the size it is shrunk to and its PNG bytes.
// Any thread; failures are the encoder's text.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::delivery {

inline constexpr std::uint32_t kThumbnailWidth = 192;
inline constexpr std::uint32_t kThumbnailHeight = 144;

// The size of a w × h picture fitted inside 192 × 144, never enlarged, each side at least 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// Shrinks by area averaging: every target pixel is the coverage-weighted mean of the source
// pixels under it. The target must be no larger than the source on either side.
RgbaImage shrink_area(const RgbaImage& image, std::uint32_t width,
                               std::uint32_t height);

// The whole picture as PNG at the fastest compression.
Result<std::vector<std::uint8_t>> png_bytes(const RgbaImage& image);

// PNG bytes of the picture fitted inside 192 × 144.
Result<std::vector<std::uint8_t>> drag_thumbnail_png(const RgbaImage& image);

}  // namespace tr::delivery
