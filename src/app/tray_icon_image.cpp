// The picture is drawn from a few shapes laid out on a 44-unit square and scaled to the size
// asked for; each pixel averages 4 × 4 samples so that the edges are smooth. The tray's 44 px
// picture is drawn once, on first use.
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

// Draws the picture into size × size RGBA pixels at `out`.
void draw(std::uint32_t size, std::uint8_t* out) {
  constexpr int kSamples = 4;
  const double unit = kSize / size;  // picture units per pixel
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;  // premultiplied sums
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) * unit;
          const double y = (py + (sy + 0.5) / kSamples) * unit;
          if (!in_square(x, y)) continue;
          const Rgb& c = in_mark(x, y) ? kInk : kLime;
          r += c.r, g += c.g, b += c.b, a += 1;
        }
      }
      auto* pixel = out + (static_cast<std::size_t>(py) * size + px) * 4;
      if (a > 0) {
        pixel[0] = static_cast<std::uint8_t>(std::lround(r / a));
        pixel[1] = static_cast<std::uint8_t>(std::lround(g / a));
        pixel[2] = static_cast<std::uint8_t>(std::lround(b / a));
        pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (kSamples * kSamples)));
      }
    }
  }
}

}  // namespace

const std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>& tray_icon_rgba() {
  static const auto pixels = [] {
    std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4> out{};
    draw(kTrayIconSize, out.data());
    return out;
  }();
  return pixels;
}

RgbaImage app_icon_rgba(std::uint32_t size) {
  RgbaImage image;
  if (size == 0) return image;
  image.width = image.height = size;
  image.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
  draw(size, image.pixels.data());
  return image;
}

std::vector<RgbaImage> window_icon_images() {
  std::vector<RgbaImage> out;
  for (std::uint32_t size : {16u, 32u, 48u, 64u, 128u}) out.push_back(app_icon_rgba(size));
  return out;
}

}  // namespace tr::app
