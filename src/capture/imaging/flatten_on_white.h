// Laying a picture's translucent pixels over white, for the formats without alpha (JPEG, PDF):
// each of red, green and blue becomes ⌊(c × a + 255 × (255 − a)) / 255⌋. Pure functions; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rgba_image.h"

namespace tr::capture {

// width × height pixels of red, green and blue, rows top to bottom without gaps.
struct RgbImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

RgbImage flatten_on_white(const RgbaImage& image);

// Whether every pixel of the row is opaque (then flattening changes nothing).
bool row_is_opaque(const std::uint8_t* rgba, std::size_t pixels);

// One row flattened into three bytes a pixel.
void flatten_row_rgb(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb);
// One row flattened into four bytes a pixel, the fourth 255 (the layout JPEG reads as RGBX).
void flatten_row_rgbx(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgbx);

}  // namespace tr::capture
