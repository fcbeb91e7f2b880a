/*
 * Removes alpha by blending pixels with white, working on raw rows whose buffers the caller must
 * size. The JPEG encoder asks row_is_opaque first and flattens just the rows that need it.
 * flatten_on_white instead passes the whole picture as one long row, which works because rows have
 * no gaps.
 */
#include "capture/imaging/flatten_on_white.h"

#include <cstring>

namespace tr::capture {

namespace {

// With c = 100 and a = 128 this is (12800 + 32385) / 255 = 177. The sum never exceeds 255 × 255,
// so the result fits a byte.
inline std::uint8_t on_white(unsigned c, unsigned a) {
  return static_cast<std::uint8_t>((c * a + 255u * (255u - a)) / 255u);
}

}  // namespace

bool row_is_opaque(const std::uint8_t* rgba, std::size_t pixels) {
  // Whole pixels are and-ed together (a loop the compiler vectorises); alpha is the fourth byte
  // of each, wherever it lands in the word.
  std::uint32_t all = 0xffffffffu;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, rgba + i * 4, 4);
    all &= pixel;
  }
  std::uint8_t bytes[4];
  std::memcpy(bytes, &all, 4);
  // A row of zero pixels leaves the mask all ones and counts as opaque.
  return bytes[3] == 255;
}

void flatten_row_rgb(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const unsigned a = rgba[3];
    if (a == 255) {
      rgb[0] = rgba[0];
      rgb[1] = rgba[1];
      rgb[2] = rgba[2];
    } else {
      rgb[0] = on_white(rgba[0], a);
      rgb[1] = on_white(rgba[1], a);
      rgb[2] = on_white(rgba[2], a);
    }
  }
}

void flatten_row_rgbx(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgbx) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgbx += 4) {
    const unsigned a = rgba[3];
    rgbx[0] = on_white(rgba[0], a);
    rgbx[1] = on_white(rgba[1], a);
    rgbx[2] = on_white(rgba[2], a);
    rgbx[3] = 255;
  }
}

RgbImage flatten_on_white(const RgbaImage& image) {
  RgbImage out;
  out.width = image.width;
  out.height = image.height;
  const std::size_t count = image.pixels.size() / 4;
  out.pixels.resize(count * 3);
  flatten_row_rgb(image.pixels.data(), count, out.pixels.data());
  return out;
}

}  // namespace tr::capture
