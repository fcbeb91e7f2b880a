/*
 * Draws the pointer as two filled polygons over the frame's pixels. draw_pointer has
 * offset_polygon turn the arrow's corners into frame coordinates, once pushed outwards for the rim
 * and once as they are, and fill_polygon blends each shape in. The rim has to be painted first,
 * since the body covers all but its edge.
 */
#include "capture/pointer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tr::capture {

namespace {

// Corners in unscaled pixels with y going down. The tip is the origin, so the position passed to
// offset_polygon is where the tip lands.
constexpr std::array<PointF, 7> kArrow = {{{0.0f, 0.0f},
                                           {0.0f, 16.0f},
                                           {4.0f, 12.5f},
                                           {7.0f, 18.5f},
                                           {9.5f, 17.5f},
                                           {6.5f, 11.5f},
                                           {11.5f, 11.5f}}};
// A point within the arrow from which the corners are pushed away to make the rim.
constexpr PointF kCentre{4.5f, 9.0f};
constexpr float kOutline = 1.4f;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0;

// A float to an unsigned 32-bit value, saturating (negative and not-a-number give 0).
std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  // Converting a float beyond the integer's range is undefined, so large values and infinity are
  // caught before the cast.
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Counts the edges crossed by a ray going right from the sample; an odd count means inside. The
// index j trails i and starts at the last point, which closes the polygon.
bool inside(std::span<const PointF> points, float sx, float sy) {
  bool in = false;
  for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const PointF& a = points[j];
    const PointF& b = points[i];
    // An edge counts only when its ends lie on different sides of sy. That skips horizontal edges,
    // which would divide by zero, and counts a corner shared by two edges consistently.
    if ((sy < a.y) != (sy < b.y) && sx < (sy - a.y) * (b.x - a.x) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

}  // namespace

std::vector<PointF> offset_polygon(std::span<const PointF> points, PointF centre, float distance,
                                   float scale, PointF position) {
  std::vector<PointF> out;
  out.reserve(points.size());
  for (const PointF& p : points) {
    const float dx = p.x - centre.x, dy = p.y - centre.y;
    // The lower bound avoids dividing by zero for a corner lying on the centre; such a corner is
    // not pushed.
    const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.001f);
    // The distance is added before scaling, so the rim grows with the display: 1.4 at scale 2 is
    // 2.8 pixels.
    out.push_back({(p.x + dx / len * distance) * scale + position.x,
                   (p.y + dy / len * distance) * scale + position.y});
  }
  return out;
}

void fill_polygon(ScreenFrame& frame, std::span<const PointF> points, std::uint32_t colour) {
  if (points.empty() || frame.empty()) return;
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -min_x, max_y = -min_x;
  for (const PointF& p : points) {
    // Not-a-number coordinates are left out of the box. If no usable one remains, the infinities
    // give an empty range and the function returns below.
    if (!std::isnan(p.x)) min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    if (!std::isnan(p.y)) min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  // Rounded outwards to include partly covered pixels: a shape from 2.3 to 5.1 visits columns 2 to
  // 5, the end being exclusive.
  const std::uint32_t x0 = saturate_u32(std::max(std::floor(min_x), 0.0f));
  const std::uint32_t y0 = saturate_u32(std::max(std::floor(min_y), 0.0f));
  const std::uint32_t x1 = std::min(saturate_u32(std::ceil(max_x)), frame.width());
  const std::uint32_t y1 = std::min(saturate_u32(std::ceil(max_y)), frame.height());
  if (y0 >= y1 || x0 >= x1) return;

  // In the frame's byte order: blue, green, red.
  const float channel[3] = {static_cast<float>((colour >> 16) & 0xFFu),
                            static_cast<float>((colour >> 8) & 0xFFu), static_cast<float>(colour & 0xFFu)};
  for (std::uint32_t py = y0; py < y1; ++py) {
    for (std::uint32_t px = x0; px < x1; ++px) {
      int n = 0;
      // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis.
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          if (inside(points, static_cast<float>(px) + (static_cast<float>(i) + 0.5f) * 0.25f,
                     static_cast<float>(py) + (static_cast<float>(j) + 0.5f) * 0.25f))
            ++n;
      if (n == 0) continue;
      // With 8 of 16 samples inside, the share is 0.5, and white over a value of 100 gives 177.5,
      // rounded to 178.
      const float c = static_cast<float>(n) / 16.0f;
      std::uint8_t* pixel = frame.row(py) + std::size_t{px} * 4u;
      for (int k = 0; k < 3; ++k) {
        const float v = std::round(c * channel[k] + (1.0f - c) * static_cast<float>(pixel[k]));
        pixel[k] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
}

void draw_pointer(ScreenFrame& frame, float x, float y, float scale) {
  const auto outline = offset_polygon(kArrow, kCentre, kOutline, scale, {x, y});
  fill_polygon(frame, outline, kWhite);
  const auto body = offset_polygon(kArrow, kCentre, 0.0f, scale, {x, y});
  fill_polygon(frame, body, kBlack);
}

}  // namespace tr::capture
