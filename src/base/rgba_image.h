// A picture as the capture helpers pass it around. Plain value; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace tr {

// width × height RGBA pixels (red, green, blue, alpha; 8 bits each), rows top to bottom without
// gaps: exactly width × height × 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace tr
