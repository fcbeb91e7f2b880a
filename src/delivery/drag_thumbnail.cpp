/*
 * Fits a picture inside the thumbnail box and encodes it as PNG. The target size is worked out
 * first; a picture that already has that size goes straight to the encoder, and a larger one is
 * averaged down before encoding. The averaging splits into two axes: cell weights are computed
 * once per column and once per row, then multiplied for each source pixel.
 */
#include "delivery/drag_thumbnail.h"

#include <algorithm>
#include <cmath>

#include "capture/imaging/png_encode.h"

namespace tr::delivery {

namespace {

// Bounds are checked before the cast because converting an out-of-range double to an integer is
// undefined. A very flat picture relies on the lower bound: 4000 × 10 scales by 0.048, and its
// height of 0.48 becomes 1.
std::uint32_t clamp_side(double value) {
  const double rounded = std::round(value);
  if (rounded < 1.0) return 1;
  if (rounded > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

// For one axis: which source cells each target cell covers, and by how much.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// Shrinking 5 cells to 2 gives a step of 2.5: target 0 starts at 0 with weights 1, 1, 0.5, and
// target 1 starts at 2 with 0.5, 1, 1. The shared middle cell is split between them.
std::vector<Span> spans(std::uint32_t source, std::uint32_t target) {
  std::vector<Span> out(target);
  const double step = static_cast<double>(source) / target;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double begin = i * step, end = std::min<double>(source, (i + 1) * step);
    auto first = static_cast<std::uint32_t>(std::floor(begin));
    out[i].first = first;
    for (std::uint32_t s = first; s < source && s < end; ++s)
      out[i].weights.push_back(std::min<double>(end, s + 1.0) - std::max<double>(begin, s));
  }
  return out;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // Taking the smaller ratio keeps both sides inside the box: 1920 × 1080 gives min(0.1, 0.133),
  // so 192 × 108. A zero side counts as 1 to avoid dividing by zero.
  double scale = std::min(static_cast<double>(kThumbnailWidth) / std::max<std::uint32_t>(width, 1),
                          static_cast<double>(kThumbnailHeight) / std::max<std::uint32_t>(height, 1));
  scale = std::min(scale, 1.0);
  return {clamp_side(width * scale), clamp_side(height * scale)};
}

RgbaImage shrink_area(const RgbaImage& image, std::uint32_t width,
                               std::uint32_t height) {
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Without source pixels there is nothing to average, so the zero-filled target is the answer.
  if (image.width == 0 || image.height == 0) return out;
  const auto columns = spans(image.width, width);
  const auto rows = spans(image.height, height);
  std::vector<double> sum(std::size_t{width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0);
    double row_total = 0;
    for (std::size_t r = 0; r < rows[y].weights.size(); ++r) {
      const double wy = rows[y].weights[r];
      row_total += wy;
      const std::uint8_t* line = image.pixels.data() + (std::size_t{rows[y].first} + r) * image.width * 4;
      for (std::uint32_t x = 0; x < width; ++x)
        for (std::size_t c = 0; c < columns[x].weights.size(); ++c) {
          const double w = wy * columns[x].weights[c];
          const std::uint8_t* p = line + (std::size_t{columns[x].first} + c) * 4;
          for (int k = 0; k < 4; ++k) sum[std::size_t{x} * 4 + k] += w * p[k];
        }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      double col_total = 0;
      for (double w : columns[x].weights) col_total += w;
      const double total = row_total * col_total;
      for (int k = 0; k < 4; ++k) {
        // Dividing by the weights actually summed, not by the ideal cell area, absorbs rounding in
        // the spans.
        const double v = total > 0 ? sum[std::size_t{x} * 4 + k] / total : 0;
        out.pixels[(std::size_t{y} * width + x) * 4 + k] =
            static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
  return out;
}

Result<std::vector<std::uint8_t>> png_bytes(const RgbaImage& image) {
  return capture::encode_png(image, capture::PngCompression::Fastest);
}

Result<std::vector<std::uint8_t>> drag_thumbnail_png(const RgbaImage& image) {
  const auto [w, h] = thumbnail_size(image.width, image.height);
  if (w == image.width && h == image.height) return png_bytes(image);
  return png_bytes(shrink_area(image, w, h));
}

}  // namespace tr::delivery
