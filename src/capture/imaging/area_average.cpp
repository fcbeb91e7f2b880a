// Separable: for each new row the old rows it covers are summed, weighted, into one row of
// floats (a straight pass the compiler vectorises), and that row is then reduced across.
#include "capture/imaging/area_average.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tr::capture {

namespace {

// For each new pixel along one axis: the old pixels it covers and the share of each.
struct Coverage {
  std::vector<std::uint32_t> first, count, offset;
  std::vector<float> weights;
};

Coverage coverage(std::uint32_t from, std::uint32_t to) {
  Coverage c;
  const double ratio = static_cast<double>(from) / to;
  for (std::uint32_t out = 0; out < to; ++out) {
    const double start = out * ratio;
    const double end = std::min<double>((out + 1) * ratio, from);
    auto first = static_cast<std::uint32_t>(std::floor(start));
    auto last = static_cast<std::uint32_t>(std::ceil(end));  // one past
    first = std::min(first, from - 1);
    last = std::clamp(last, first + 1, from);
    c.first.push_back(first);
    c.count.push_back(last - first);
    c.offset.push_back(static_cast<std::uint32_t>(c.weights.size()));
    double total = 0;
    const std::size_t at = c.weights.size();
    for (std::uint32_t i = first; i < last; ++i) {
      const double covered = std::min<double>(i + 1, end) - std::max<double>(i, start);
      const double w = std::max(covered, 0.0);
      c.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      c.weights[at] = 1.0f;
      total = 1.0;
    }
    for (std::size_t k = at; k < c.weights.size(); ++k)
      c.weights[k] = static_cast<float>(c.weights[k] / total);
  }
  return c;
}

}  // namespace

RgbaImage reduce_area_average(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  out.width = std::max<std::uint32_t>(width, 1);
  out.height = std::max<std::uint32_t>(height, 1);
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4u, 0);
  const std::size_t src_w = image.width;
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != src_w * image.height * 4u)
    return out;

  const Coverage rows = coverage(image.height, out.height);
  const Coverage cols = coverage(image.width, out.width);
  std::vector<float> line(src_w * 4u);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
      const float w = rows.weights[rows.offset[y] + k];
      const std::uint8_t* src = image.pixels.data() + (rows.first[y] + k) * src_w * 4u;
      float* dst = line.data();
      for (std::size_t i = 0; i < src_w * 4u; ++i) dst[i] += w * static_cast<float>(src[i]);
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.width * 4u;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      const float* p = line.data() + static_cast<std::size_t>(cols.first[x]) * 4u;
      for (std::uint32_t k = 0; k < cols.count[x]; ++k, p += 4) {
        const float w = cols.weights[cols.offset[x] + k];
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c)
        dst[x * 4u + static_cast<std::uint32_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace tr::capture
