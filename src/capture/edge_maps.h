// Where the luminance of a frozen frame jumps: one byte per pixel for jumps from the left
// neighbour and one for jumps from the neighbour above, the ground the pointer snaps to.
// Pure function and plain value; any thread (built maps are shared read-only).
#pragma once

#include <cstdint>
#include <vector>

#include "base/screen_frame.h"

namespace tr::capture {

// Two width × height maps, rows top to bottom, each byte 0 or 1.
struct EdgeMaps {
  std::uint32_t width = 0, height = 0;
  // 1 at (x, y) when pixel (x, y) and pixel (x − 1, y) differ in luminance by 16 or more;
  // column 0 is all 0.
  std::vector<std::uint8_t> vertical_edges;
  // 1 at (x, y) when pixel (x, y) and pixel (x, y − 1) differ in luminance by 16 or more;
  // row 0 is all 0.
  std::vector<std::uint8_t> horizontal_edges;

  std::uint8_t vertical(std::uint32_t x, std::uint32_t y) const {
    return vertical_edges[std::size_t{y} * width + x];
  }
  std::uint8_t horizontal(std::uint32_t x, std::uint32_t y) const {
    return horizontal_edges[std::size_t{y} * width + x];
  }
};

// The smallest luminance step that counts as an edge.
inline constexpr int kEdgeStep = 16;

// A pixel's luminance, 0 to 255: (77 × red + 150 × green + 29 × blue) >> 8.
inline std::uint8_t luminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint8_t>((77u * red + 150u * green + 29u * blue) >> 8);
}

// The maps of the frame, read as the server laid it out. An empty frame answers empty maps of
// size 0 × 0, on which every point lies outside.
EdgeMaps build_edge_maps(const ScreenFrame& frame);

}  // namespace tr::capture
