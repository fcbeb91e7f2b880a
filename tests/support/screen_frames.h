// Frames for tests: a frame made from RGBA pixels, in the server's layout. The unused byte
// takes the alpha given, so that whatever reads the frame shows whether it looks at it.
#pragma once

#include <cstdint>

#include "base/screen_frame.h"

namespace tr::test {

inline ScreenFrame frame_of(const RgbaImage& image) {
  ScreenFrame frame = ScreenFrame::allocate(image.width, image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* from = image.pixels.data() + (std::size_t{y} * image.width + x) * 4u;
      std::uint8_t* to = frame.row(y) + std::size_t{x} * 4u;
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  return frame;
}

}  // namespace tr::test
