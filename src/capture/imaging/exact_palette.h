// The exact palette of a picture with few colours: every distinct RGBA value in order of first
// appearance, and one index byte per pixel. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/rgba_image.h"
#include "capture/imaging/png_encode.h"

namespace tr::capture {

struct IndexedPicture {
  std::vector<PaletteEntry> palette;  // the distinct pixel values, first seen first
  std::vector<std::uint8_t> indices;  // one per pixel: its value's place in the palette
};

// The picture's exact palette, or nothing as soon as a 257th distinct value turns up (or when
// the pixels are not width × height × 4 bytes).
std::optional<IndexedPicture> exact_palette(const RgbaImage& image);

}  // namespace tr::capture
