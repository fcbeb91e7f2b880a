// Reducing a picture to fewer pixels: the triangle-filter resize and the 1x reduction by a
// display's scale. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <utility>

#include "base/rgba_image.h"

namespace tr::capture {

// The picture reduced by `scale` (physical pixels per logical pixel): unchanged when the scale is
// at most 1.01, else resized to round(width / scale) × round(height / scale), at least 1 × 1.
RgbaImage downscale_image(RgbaImage image, float scale);

// The size downscale_image gives for a picture of this size at this scale (scale above 1.01).
std::pair<std::uint32_t, std::uint32_t> downscaled_size(std::uint32_t width, std::uint32_t height,
                                                        float scale);

// Resamples every channel with a triangle (bilinear) filter whose reach grows with the reduction,
// so each new pixel averages all the old pixels it covers. The new size must not be 0.
RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace tr::capture
