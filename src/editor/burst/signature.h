// The coarse picture of a grab that an on-change burst compares grabs by, and the rules that
// decide which grabs become frames. Pure values and functions; one OnChangeRules per burst,
// used by one thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "base/rgba_image.h"

namespace tr::editor::burst {

inline constexpr std::size_t kSignatureRows = 18;
inline constexpr std::size_t kSignatureColumns = 32;

// 18 rows of 32 cells, row by row (cell = row × 32 + column); each cell the mean brightness of
// at most 11 × 11 sampled pixels of its part of the picture.
using FrameSignature = std::array<std::uint8_t, kSignatureRows * kSignatureColumns>;

// The signature of width × height RGBA pixels (rows without gaps). A picture of no pixels gives
// every cell 0. Brightness is (3R + 6G + B) / 10.
FrameSignature frame_signature(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height);
inline FrameSignature frame_signature(const RgbaImage& image) {
  return frame_signature(image.pixels, image.width, image.height);
}

// Two grabs differ when 6 or more cells differ by more than 10.
bool signature_differs(const FrameSignature& a, const FrameSignature& b);

// A grab that came out black: every cell under 5.
bool signature_is_black(const FrameSignature& signature);

// Which grabs an on-change burst keeps: the first; then, once the picture differs from the last
// kept one, the first grab that matches the grab before it (the picture settled), or the first
// grab 1000 ms or more after the change was first seen (it keeps moving).
class OnChangeRules {
 public:
  // Whether the grab made at `ms` (since the burst began) becomes a frame.
  bool keep(const FrameSignature& grab, std::uint64_t ms);

 private:
  std::optional<FrameSignature> m_base;
  std::optional<FrameSignature> m_pending;
  std::uint64_t m_first_seen = 0;
};

}  // namespace tr::editor::burst
