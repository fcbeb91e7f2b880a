// Baseline JPEG through libjpeg-turbo, read straight from the RGBA rows (as RGBX); rows with
// translucent pixels are laid over white first, one row at a time. Any thread; failures are
// libjpeg's text.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::capture {

// The picture as a baseline JPEG at `quality` (held to 1..100). Fails with "Invalid buffer
// length" for pixels of the wrong size, else with libjpeg's message (for example a side of
// more than 65500 pixels, or none).
Result<std::vector<std::uint8_t>> jpeg_bytes(const RgbaImage& image, int quality);

}  // namespace tr::capture
