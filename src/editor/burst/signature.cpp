/*
 * Reduces a frame to a grid of brightness averages and uses it to decide which grabs to keep.
 * After keeping the first grab, OnChangeRules compares later ones with the last kept, and keeps a
 * change once it settles or has gone on too long. It carries state between calls, so grabs must
 * come in time order.
 */
#include "editor/burst/signature.h"

#include <algorithm>
#include <cstdlib>

namespace tr::editor::burst {

namespace {

constexpr int kCellTolerance = 10;
constexpr int kCellsThatMayChange = 5;
constexpr std::uint8_t kBlackBelow = 5;
constexpr std::uint64_t kLongestChangeMs = 999;

// One band of rows or columns: [start, end) sampled every `step`.
struct Band {
  std::uint32_t start, end, step;
};

// Never empty, even when `size` is below `count`, so the average never divides by zero. Band 1 of
// 4 over 100 pixels is [25, 50) with step 4, giving 7 samples.
Band band(std::uint32_t index, std::uint32_t count, std::uint32_t size) {
  const auto start = static_cast<std::uint32_t>(std::uint64_t{index} * size / count);
  const auto next = static_cast<std::uint32_t>(std::uint64_t{index + 1} * size / count);
  const std::uint32_t reach = std::max(start + 1, next);
  return Band{start, std::min(reach, size), std::max(1u, (reach - start) / 6)};
}

}  // namespace

FrameSignature frame_signature(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  FrameSignature cells{};
  // A zero size or short buffer gives all zeros, which signature_is_black counts as black.
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return cells;
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t r = 0; r < kSignatureRows; ++r) {
    const Band rows = band(r, kSignatureRows, height);
    for (std::uint32_t c = 0; c < kSignatureColumns; ++c) {
      const Band columns = band(c, kSignatureColumns, width);
      std::uint32_t sum = 0, samples = 0;
      for (std::uint32_t y = rows.start; y < rows.end; y += rows.step) {
        const std::uint8_t* row = rgba.data() + y * stride;
        for (std::uint32_t x = columns.start; x < columns.end; x += columns.step) {
          const std::uint8_t* px = row + std::size_t{x} * 4;
          // The weights add up to 10, so white stays 255; alpha is ignored.
          sum += (3u * px[0] + 6u * px[1] + px[2]) / 10u;
          ++samples;
        }
      }
      cells[r * kSignatureColumns + c] = static_cast<std::uint8_t>(sum / samples);
    }
  }
  return cells;
}

bool signature_differs(const FrameSignature& a, const FrameSignature& b) {
  int changed = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(int{a[i]} - int{b[i]}) > kCellTolerance) ++changed;
  // A cell counts from a difference of 11, and a frame differs from six such cells.
  return changed > kCellsThatMayChange;
}

bool signature_is_black(const FrameSignature& signature) {
  return std::all_of(signature.begin(), signature.end(),
                     [](std::uint8_t cell) { return cell < kBlackBelow; });
}

bool OnChangeRules::keep(const FrameSignature& grab, std::uint64_t ms) {
  if (!m_base) {
    m_base = grab;
    return true;
  }
  if (!signature_differs(grab, *m_base)) {  // nothing changed, or it changed back
    m_pending.reset();
    return false;
  }
  if (!m_pending) {
    m_pending = grab;
    m_first_seen = ms;
    return false;
  }
  const std::uint64_t since = ms >= m_first_seen ? ms - m_first_seen : 0;
  if (signature_differs(grab, *m_pending) && since <= kLongestChangeMs) {
    // m_first_seen stays put, so constant motion can't postpone a frame forever. For a change
    // first seen at 1000 ms, a moving grab at 1999 still waits and one at 2000 is kept.
    m_pending = grab;  // still moving
    return false;
  }
  m_base = grab;
  m_pending.reset();
  return true;
}

}  // namespace tr::editor::burst

