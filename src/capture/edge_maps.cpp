#include "capture/edge_maps.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace tr::capture {

namespace {

// The passes run over blocks of a fixed length, which the compiler turns into vector code at
// the usual optimisation level; the rest of a run goes pixel by pixel.
constexpr std::size_t kBlock = 32;

// The luminance of a frame pixel loaded as one 32-bit word (blue in the lowest byte).
std::uint8_t word_luminance(std::uint32_t pixel) {
  return luminance(static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                   static_cast<std::uint8_t>(pixel));
}

void luminance_pass(const std::uint8_t* bgrx, std::uint8_t* light, std::size_t count) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t block[kBlock];
    for (; i + kBlock <= count; i += kBlock) {
      std::memcpy(block, bgrx + 4 * i, sizeof block);
      for (std::size_t k = 0; k < kBlock; ++k) light[i + k] = word_luminance(block[k]);
    }
  }
  for (; i < count; ++i) light[i] = luminance(bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]);
}

std::uint8_t is_edge(std::uint8_t a, std::uint8_t b) {
  const std::uint8_t step = a > b ? a - b : b - a;
  return step >= kEdgeStep ? 1 : 0;
}

// out[i] = whether here[i] and before[i] differ by an edge step, for i in [0, count).
void edge_run(const std::uint8_t* __restrict here, const std::uint8_t* __restrict before,
              std::uint8_t* __restrict out, std::size_t count) {
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock)
    for (std::size_t k = 0; k < kBlock; ++k) out[i + k] = is_edge(here[i + k], before[i + k]);
  for (; i < count; ++i) out[i] = is_edge(here[i], before[i]);
}

}  // namespace

EdgeMaps build_edge_maps(const ScreenFrame& frame) {
  if (frame.empty()) return {};
  const std::uint32_t width = frame.width(), height = frame.height();
  const std::size_t count = std::size_t{width} * height;

  EdgeMaps maps;
  maps.width = width;
  maps.height = height;
  maps.vertical_edges.assign(count, 0);
  maps.horizontal_edges.assign(count, 0);
  // Row by row: the luminance of the row, then its edges against the row's previous pixel and
  // against the row above, whose luminance is kept from the step before. Column 0 and row 0
  // stay 0.
  std::vector<std::uint8_t> light(width), above(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t row = std::size_t{y} * width;
    luminance_pass(frame.row(y), light.data(), width);
    edge_run(light.data() + 1, light.data(), maps.vertical_edges.data() + row + 1, width - 1);
    if (y > 0) edge_run(light.data(), above.data(), maps.horizontal_edges.data() + row, width);
    light.swap(above);
  }
  return maps;
}

}  // namespace tr::capture
