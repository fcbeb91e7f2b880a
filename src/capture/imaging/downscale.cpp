/*
 * A resize runs in two passes, each driven by a table of source pixels and weights for its axis:
 * the rows are combined into a float picture of the new height and old width, then each of its
 * rows is reduced across into bytes. Keeping floats between the passes means values are rounded
 * only once. downscale_image decides whether to resize at all, checks the picture and gets the new
 * size from downscaled_size.
 */
#include "capture/imaging/downscale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tr::capture {

namespace {

// The source pixels and their weights for each destination pixel along one axis.
struct Taps {
  std::vector<std::uint32_t> first;   // per destination pixel: first source pixel
  std::vector<std::uint32_t> count;   // per destination pixel: number of source pixels
  std::vector<std::uint32_t> offset;  // per destination pixel: where its weights start
  std::vector<float> weights;
};

// From 4 pixels to 2, ratio and support are 2. Output 0 has its centre at 1, so it takes pixels 0
// to 2, with raw weights 0.75, 0.75 and 0.25; divided by their sum 1.75 they become 3/7, 3/7 and
// 1/7. `from` must be at least 1, or the clamps below get crossed bounds.
Taps triangle_taps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  const float ratio = static_cast<float>(from) / static_cast<float>(to);
  // When enlarging, the reach stays at one source pixel, so the filter blends neighbours and
  // doesn't shrink into the gaps between them.
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float support = 1.0f * sratio;
  for (std::uint32_t out = 0; out < to; ++out) {
    const float centre = (static_cast<float>(out) + 0.5f) * ratio;
    const auto left = static_cast<std::int64_t>(std::clamp<double>(std::floor(centre - support), 0.0,
                                                                   static_cast<double>(from) - 1.0));
    // The lower bound left + 1 gives every output pixel at least one source pixel.
    const auto right = static_cast<std::int64_t>(std::clamp<double>(
        std::ceil(centre + support), static_cast<double>(left + 1), static_cast<double>(from)));
    // Moves from edge coordinates, where pixel i spans i to i + 1, to indices, where its middle is
    // i.
    const float at = centre - 0.5f;
    taps.first.push_back(static_cast<std::uint32_t>(left));
    taps.count.push_back(static_cast<std::uint32_t>(right - left));
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    float sum = 0.0f;
    for (std::int64_t i = left; i < right; ++i) {
      const float w = std::max(0.0f, 1.0f - std::fabs((static_cast<float>(i) - at) / sratio));
      taps.weights.push_back(w);
      sum += w;
    }
    // Without this, outputs near a border, where part of the triangle falls outside the picture,
    // would come out too dark.
    if (sum > 0.0f)
      for (std::size_t k = taps.offset.back(); k < taps.weights.size(); ++k) taps.weights[k] /= sum;
  }
  return taps;
}

std::uint32_t saturate_u32(float v) {
  // Written as a negation so that NaN also gives 0. Converting a float outside the target's range
  // is undefined, hence both guards.
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const std::size_t src_w = image.width;
  // Rows first into floats, then columns into bytes.
  const Taps rows = triangle_taps(image.height, height);
  std::vector<float> tall(src_w * height * 4u);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* dst = tall.data() + static_cast<std::size_t>(y) * src_w * 4u;
    for (std::uint32_t k = 0; k < rows.count[y]; ++k) {
      const float w = rows.weights[rows.offset[y] + k];
      const std::uint8_t* src = image.pixels.data() + (rows.first[y] + k) * src_w * 4u;
      for (std::size_t i = 0; i < src_w * 4u; ++i) dst[i] += w * static_cast<float>(src[i]);
    }
  }
  const Taps cols = triangle_taps(image.width, width);
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4u);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* src = tall.data() + static_cast<std::size_t>(y) * src_w * 4u;
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4u;
    for (std::uint32_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < cols.count[x]; ++k) {
        const float w = cols.weights[cols.offset[x] + k];
        const float* p = src + (cols.first[x] + k) * 4u;
        for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
      }
      for (int c = 0; c < 4; ++c)
        dst[x * 4u + static_cast<std::uint32_t>(c)] =
            static_cast<std::uint8_t>(std::clamp(std::round(sum[c]), 0.0f, 255.0f));
    }
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> downscaled_size(std::uint32_t width, std::uint32_t height,
                                                        float scale) {
  const std::uint32_t w = saturate_u32(std::round(static_cast<float>(width) / scale));
  const std::uint32_t h = saturate_u32(std::round(static_cast<float>(height) / scale));
  // A side may round to nothing, as 1 pixel at scale 3 does (0.33 to 0), and resize_triangle
  // cannot take a size of 0.
  return {w == 0 ? 1u : w, h == 0 ? 1u : h};
}

RgbaImage downscale_image(RgbaImage image, float scale) {
  if (!(scale > 1.01f)) return image;
  // resize_triangle indexes the pixels by width and height without checking, so a picture whose
  // buffer doesn't match its size is returned unchanged here.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4u)
    return image;
  const auto [w, h] = downscaled_size(image.width, image.height, scale);
  return resize_triangle(image, w, h);
}

}  // namespace tr::capture
