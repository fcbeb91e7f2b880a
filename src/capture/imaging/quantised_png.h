// An indexed PNG of a picture reduced to a few colours by the NeuQuant quantiser (the colour
// steps of fitting under a size limit). Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::capture {

inline constexpr const char* kPngEncoderFailed = "the PNG encoder failed";

// The quantiser's sampling factor for a picture of this many pixels: 1 below 100000 pixels,
// else one per 100000 pixels, at most 30.
int quantiser_sample_factor(std::uint64_t pixel_count);

// The picture with `colours` colours (held to 2..256), as an indexed PNG (write_palette_png).
// Fails with "the PNG encoder failed".
Result<std::vector<std::uint8_t>> quantised_png(const RgbaImage& image, std::uint32_t colours);

}  // namespace tr::capture
