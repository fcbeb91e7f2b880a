// The tray picture is drawn once, on first use, from a few shapes; each pixel averages 4 × 4
// samples so that the edges are smooth at 44 px.
#include "app/tray_icon_image.h"

#include <algorithm>
#include <cmath>

namespace tr::app {

namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kLime{0xD4, 0xFF, 0x3F};
constexpr Rgb kInk{0x14, 0x16, 0x1A};

constexpr double kSize = kTrayIconSize;
constexpr double kInset = 1.0;    // the square's margin
constexpr double kRadius = 10.0;  // its corner radius

// Inside the rounded square.
bool in_square(double x, double y) {
  const double lo = kInset, hi = kSize - kInset;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const double cx = std::clamp(x, lo + kRadius, hi - kRadius);
  const double cy = std::clamp(y, lo + kRadius, hi - kRadius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kRadius * kRadius;
}

// On one of the four viewfinder corners: L shapes 3.5 px thick with 8 px arms around the
// square 11..33, or on the centre dot.
bool in_mark(double x, double y) {
  constexpr double lo = 11.0, hi = 33.0, arm = 8.0, stroke = 3.5;
  const double dx = std::min(x - lo, hi - x);  // distance in from the nearer vertical edge
  const double dy = std::min(y - lo, hi - y);
  if (dx >= 0 && dy >= 0) {
    const bool near_x = dx < stroke, near_y = dy < stroke;
    if ((near_x && dy < arm) || (near_y && dx < arm)) return true;
  }
  const double c = kSize / 2;
  return (x - c) * (x - c) + (y - c) * (y - c) <= 3.0 * 3.0;
}

std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4> draw() {
  std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4> pixels{};
  constexpr int kSamples = 4;
  for (std::uint32_t py = 0; py < kTrayIconSize; ++py) {
    for (std::uint32_t px = 0; px < kTrayIconSize; ++px) {
      double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (!in_square(x, y)) continue;
          const Rgb& c = in_mark(x, y) ? kInk : kLime;
          r += c.r, g += c.g, b += c.b, a += 1;
        }
      }
      auto* out = &pixels[(py * kTrayIconSize + px) * 4];
      if (a > 0) {
        out[0] = static_cast<std::uint8_t>(std::lround(r / a));
        out[1] = static_cast<std::uint8_t>(std::lround(g / a));
        out[2] = static_cast<std::uint8_t>(std::lround(b / a));
        out[3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (kSamples * kSamples)));
      }
    }
  }
  return pixels;
}

}  // namespace

const std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>& tray_icon_rgba() {
  static const auto pixels = draw();
  return pixels;
}

}  // namespace tr::app
