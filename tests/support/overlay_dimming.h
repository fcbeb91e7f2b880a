// How the overlay page dims the frozen picture of a display without a selection, for
// end-to-end tests that read the screen back: rgba(8, 9, 12, 0.58) over the picture.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace tr::test {

// Whether `actual` is `frozen` under the dimming (both 0xRRGGBB), within 3 in each channel.
inline bool dimmed_from(std::uint32_t actual, std::uint32_t frozen) {
  const int dim[3] = {8, 9, 12};
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double expected = ((frozen >> shift) & 0xFF) * 0.42 + dim[c] * 0.58;
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - expected) > 3) return false;
  }
  return true;
}

}  // namespace tr::test
