// Reading a PNG back into RGBA for tests, through libpng's simplified reader. Test thread only.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tr::test {

// Decodes a PNG held in memory in two steps, first the header for its size and then the pixels as
// 8-bit RGBA, and answers nothing when either step fails.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<DecodedPng> decode_png(const void* data, std::size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out;
  out.width = image.width;
  out.height = image.height;
  // The size depends on the format set above: four bytes a pixel and no row padding, so 3 by 2
  // pixels take 24 bytes.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

inline std::optional<DecodedPng> decode_png(const std::string& bytes) {
  return decode_png(bytes.data(), bytes.size());
}

}  // namespace tr::test
