#include "editor/stitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tr::editor {

namespace {

constexpr float kStillBelow = 0.6f;     // whole-frame distance under which nothing moved
constexpr float kFixedRowBelow = 1.5f;  // row distance under which a row counts as not scrolling
constexpr float kMatchBelow = 5.0f;     // best shift's distance must be under this
constexpr std::uint32_t kMinBand = 8;   // fewer scrolling rows than this can't be matched
constexpr std::uint32_t kSampledRows = 240;
constexpr float kLargest = std::numeric_limits<float>::max();

std::size_t row_bytes(std::uint32_t width) { return std::size_t{width} * 4u; }

bool well_formed(const RgbaImage& image) {
  return image.pixels.size() == row_bytes(image.width) * image.height;
}

// Sum of 77 R + 150 G + 29 B over `count` pixels, wrapping at 32 bits. Eight pixels at a time:
// their bytes widened to 16 bits and multiplied by (77, 150, 29, 0) in pairs, added into two sets
// of 32-bit lanes.
std::uint32_t luma_sum(const std::uint8_t* pixels, std::uint32_t count) {
  std::uint32_t sum = 0;
  std::uint32_t c = 0;
#if defined(__SSE2__)
  const __m128i weights = _mm_setr_epi16(77, 150, 29, 0, 77, 150, 29, 0);
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero, more = zero;
  for (; c + 8 <= count; c += 8) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + std::size_t{c} * 4u));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + std::size_t{c} * 4u + 16u));
    lanes = _mm_add_epi32(lanes, _mm_madd_epi16(_mm_unpacklo_epi8(four, zero), weights));
    more = _mm_add_epi32(more, _mm_madd_epi16(_mm_unpackhi_epi8(four, zero), weights));
    lanes = _mm_add_epi32(lanes, _mm_madd_epi16(_mm_unpacklo_epi8(next, zero), weights));
    more = _mm_add_epi32(more, _mm_madd_epi16(_mm_unpackhi_epi8(next, zero), weights));
  }
  for (; c + 4 <= count; c += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + std::size_t{c} * 4u));
    lanes = _mm_add_epi32(lanes, _mm_madd_epi16(_mm_unpacklo_epi8(four, zero), weights));
    more = _mm_add_epi32(more, _mm_madd_epi16(_mm_unpackhi_epi8(four, zero), weights));
  }
  lanes = _mm_add_epi32(lanes, more);
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
  lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
  sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
#endif
  for (; c < count; ++c) {
    const std::uint8_t* p = pixels + std::size_t{c} * 4u;
    sum += 77u * p[0] + 150u * p[1] + 29u * p[2];
  }
  return sum;
}

// Sum of |a[k] − b[k]| over the 32 values of a row, in eight running lanes added pairwise at the
// end: the same fixed order every time, and one that vectorises.
float row_abs_sum(const float* a, const float* b) {
  float lane[8] = {};
  for (std::uint32_t k = 0; k < RowProfile::blocks; k += 8)
    for (std::uint32_t l = 0; l < 8; ++l) lane[l] += std::fabs(a[k + l] - b[k + l]);
  return ((lane[0] + lane[4]) + (lane[2] + lane[6])) + ((lane[1] + lane[5]) + (lane[3] + lane[7]));
}

// band_distance, giving up with the largest float as soon as the result can no longer come out
// under `bound`: the running sum only grows, so once its mean over all the rows to compare is at
// or above the bound, the final mean is too. With the largest float as bound it is band_distance.
float band_distance_under(const RowProfile& a, std::uint32_t sa, const RowProfile& b,
                          std::uint32_t sb, std::uint32_t n, float bound) {
  if (n == 0) return kLargest;
  const std::uint32_t step = std::max<std::uint32_t>(1, n / kSampledRows);
  const std::uint32_t count = (n - 1) / step + 1;
  const float rows = static_cast<float>(count);
  // Scaling by 1/32 is exact, so it can wait until the end of the sum.
  float sum = 0.0f;
  std::uint32_t done = 0;
  for (std::uint32_t k = 0; k < n; k += step) {
    sum += row_abs_sum(a.row(sa + k), b.row(sb + k));
    if (++done % 32 == 0 && (sum * (1.0f / 32.0f)) / rows >= bound) return kLargest;
  }
  return (sum * (1.0f / 32.0f)) / rows;
}

// Rows counted from `first` in direction `dir` (+1 down, −1 up) whose distance between the two
// profiles is under 1.5, stopping at the first that isn't, or at `limit`.
std::uint32_t unmoved_rows(const RowProfile& last, const RowProfile& now, std::uint32_t first,
                           int dir, std::uint32_t limit) {
  std::uint32_t count = 0;
  std::int64_t row = first;
  while (count < limit && row_distance(last, static_cast<std::uint32_t>(row), now,
                                       static_cast<std::uint32_t>(row)) < kFixedRowBelow) {
    ++count;
    row += dir;
  }
  return count;
}

// A triangle (linear) filter along one axis, from `from` pixels to `to`: for each of the new pixels
// first … first + count − 1, the first old pixel and the weights of the old pixels it averages
// (indexed from `first`). The filter widens with the reduction, so every old pixel counts.
struct Taps {
  std::vector<std::uint32_t> first, count, offset;
  std::vector<float> weights;
};

Taps triangle_taps(std::uint32_t from, std::uint32_t to, std::uint32_t first, std::uint32_t count) {
  Taps taps;
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  const double reach = std::max(ratio, 1.0);
  for (std::uint32_t out = first; out < first + count; ++out) {
    const double centre = (static_cast<double>(out) + 0.5) * ratio;
    const double left = std::clamp(std::floor(centre - reach), 0.0, static_cast<double>(from) - 1.0);
    const double right = std::clamp(std::ceil(centre + reach), left + 1.0, static_cast<double>(from));
    const double at = centre - 0.5;
    taps.first.push_back(static_cast<std::uint32_t>(left));
    taps.count.push_back(static_cast<std::uint32_t>(right - left));
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    double total = 0.0;
    for (double i = left; i < right; i += 1.0) total += std::max(0.0, 1.0 - std::fabs(i - at) / reach);
    for (double i = left; i < right; i += 1.0) {
      const double w = std::max(0.0, 1.0 - std::fabs(i - at) / reach);
      taps.weights.push_back(static_cast<float>(total > 0.0 ? w / total : 0.0));
    }
  }
  return taps;
}

// Rows [from, from + rows) of the piece (src_width × src_height pixels) resized to
// width × height, appended to `out`.
void resize_rows_into(const std::uint8_t* piece, std::uint32_t src_width, std::uint32_t src_height,
                      std::uint32_t width, std::uint32_t height, std::uint32_t from, std::uint32_t rows,
                      std::vector<std::uint8_t>& out) {
  const Taps vertical = triangle_taps(src_height, height, from, rows);
  const Taps horizontal = triangle_taps(src_width, width, 0, width);
  const std::size_t src_values = row_bytes(src_width);
  std::vector<float> column_sums(src_values);
  const std::size_t start = out.size();
  out.resize(start + row_bytes(width) * rows);
  std::uint8_t* dst = out.data() + start;
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::fill(column_sums.begin(), column_sums.end(), 0.0f);
    float* sums = column_sums.data();
    for (std::uint32_t t = 0; t < vertical.count[y]; ++t) {
      const float w = vertical.weights[vertical.offset[y] + t];
      const std::uint8_t* src = piece + src_values * (vertical.first[y] + t);
      for (std::size_t i = 0; i < src_values; ++i) sums[i] += w * static_cast<float>(src[i]);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      float px[4] = {};
      const float* taps = horizontal.weights.data() + horizontal.offset[x];
      const float* src = sums + std::size_t{horizontal.first[x]} * 4u;
      for (std::uint32_t t = 0; t < horizontal.count[x]; ++t)
        for (int c = 0; c < 4; ++c) px[c] += taps[t] * src[t * 4u + static_cast<std::uint32_t>(c)];
      // The weights are not negative: rounding is adding a half and truncating.
      for (int c = 0; c < 4; ++c) *dst++ = static_cast<std::uint8_t>(std::min(px[c], 255.0f) + 0.5f);
    }
  }
}

}  // namespace

RowProfile row_profile(const RgbaImage& frame) {
  RowProfile profile;
  const std::uint32_t w = frame.width, h = frame.height;
  profile.rows = h;
  profile.values.resize(std::size_t{h} * RowProfile::blocks);
  if (w == 0 || h == 0) return profile;
  std::uint32_t start[RowProfile::blocks], count[RowProfile::blocks];
  float columns[RowProfile::blocks];
  for (std::uint32_t j = 0; j < RowProfile::blocks; ++j) {
    const auto s = static_cast<std::uint32_t>(std::uint64_t{j} * w / RowProfile::blocks);
    auto e = static_cast<std::uint32_t>((std::uint64_t{j} + 1) * w / RowProfile::blocks);
    e = std::min(std::max(e, s + 1), w);
    start[j] = s;
    count[j] = e - s;
    columns[j] = static_cast<float>(count[j]);
  }
  for (std::uint32_t i = 0; i < h; ++i) {
    const std::uint8_t* row = frame.pixels.data() + row_bytes(w) * i;
    float* out = profile.values.data() + std::size_t{i} * RowProfile::blocks;
    for (std::uint32_t j = 0; j < RowProfile::blocks; ++j)
      out[j] = (static_cast<float>(luma_sum(row + std::size_t{start[j]} * 4u, count[j])) * 0.00390625f) /
               columns[j];
  }
  return profile;
}

float row_distance(const RowProfile& a, std::uint32_t i, const RowProfile& b, std::uint32_t j) {
  return row_abs_sum(a.row(i), b.row(j)) * (1.0f / 32.0f);
}

float band_distance(const RowProfile& a, std::uint32_t sa, const RowProfile& b, std::uint32_t sb,
                    std::uint32_t n) {
  return band_distance_under(a, sa, b, sb, n, kLargest);
}

std::string_view stitch_state_name(StitchState state) {
  switch (state) {
    case StitchState::ok: return "ok";
    case StitchState::still: return "still";
    case StitchState::lost: return "lost";
    case StitchState::full: return "full";
  }
  return "lost";
}

void PreviewStrip::add(const RgbaImage& piece) {
  if (well_formed(piece)) add(piece.pixels.data(), piece.width, piece.height);
}

void PreviewStrip::add(const std::uint8_t* pixels, std::uint32_t piece_width, std::uint32_t piece_height) {
  if (piece_width == 0 || piece_height == 0) return;
  const double scale = static_cast<double>(width) / static_cast<double>(piece_width);
  const double y0 = std::round(static_cast<double>(source_rows) * scale);
  source_rows += piece_height;
  const double y1 = std::round(static_cast<double>(source_rows) * scale);
  const double rows = std::clamp(y1 - y0, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  const auto n = static_cast<std::uint32_t>(rows);
  if (n == 0) return;

  // Only the rows that stay are made: the piece's bottom 4400 at most, and of the current image
  // what fits above them.
  const std::uint32_t kept_new = std::min(n, row_limit);
  const std::uint32_t kept_old = std::min(image.height, row_limit - kept_new);
  const std::uint32_t dropped = image.height - kept_old;
  if (dropped > 0)
    image.pixels.erase(image.pixels.begin(),
                       image.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes(width) * dropped));
  resize_rows_into(pixels, piece_width, piece_height, width, n, n - kept_new, kept_new, image.pixels);
  image.width = width;
  image.height = kept_old + kept_new;
  changed = true;
}

StitchState add_frame(Stitcher& st, PreviewStrip& preview, RgbaImage frame) {
  if (!well_formed(frame)) return StitchState::lost;
  if (st.full_) return StitchState::full;
  RowProfile profile = row_profile(frame);

  if (!st.started_) {
    st.started_ = true;
    st.frame_width_ = frame.width;
    st.frame_height_ = frame.height;
    st.stitched_height_ = frame.height;
    // Room for the whole picture up front: pages are only taken as rows arrive, and the picture
    // is never moved while it grows. Without that much address space it grows as it goes.
    const std::size_t most_rows = std::max(frame.height, Stitcher::cap);
    try {
      st.stitched_.reserve(row_bytes(frame.width) * most_rows);
    } catch (const std::bad_alloc&) {
    }
    st.stitched_.assign(frame.pixels.begin(), frame.pixels.end());
    st.last_profile_ = std::move(profile);
    preview.add(frame);
    return StitchState::ok;
  }
  if (frame.width != st.frame_width_ || frame.height != st.frame_height_) return StitchState::lost;

  const std::uint32_t h = st.frame_height_;
  const RowProfile& last = st.last_profile_;
  if (band_distance(profile, 0, last, 0, h) < kStillBelow) return StitchState::still;

  std::uint32_t header = st.header_rows_, footer = st.footer_rows_;
  if (!st.fixed_) {
    header = footer = 0;
    if (h >= 3) {
      const std::uint32_t limit = 2 * h / 5;
      header = unmoved_rows(last, profile, 0, +1, limit);
      footer = unmoved_rows(last, profile, h - 1, -1, limit);
    }
  }
  const std::uint32_t band = h - footer - header;
  if (band < kMinBand) return StitchState::lost;

  // Content that scrolled up by s rows: the new frame's band from its top against the last
  // frame's band from row s. Ties keep the smaller shift. Only a shift under both 5.0 and the
  // no-movement score can be taken, so the search need not finish a band already above them.
  const std::uint32_t margin = std::max<std::uint32_t>(3 * band / 20, 4);
  const float still_score = band_distance(profile, header, last, header, band);
  const float bound = std::min(kMatchBelow, still_score);
  float best = kLargest;
  std::uint32_t shift = 0;
  for (std::uint32_t s = 1; s <= band - margin; ++s) {
    const float d = band_distance_under(profile, header, last, header + s, band - s, std::min(best, bound));
    if (d < best) {
      best = d;
      shift = s;
    }
  }
  if (!(best < kMatchBelow && best < still_score)) return StitchState::lost;

  if (!st.fixed_) {
    st.header_rows_ = header;
    st.footer_rows_ = footer;
    st.fixed_ = true;
    st.stitched_height_ -= footer;
    st.stitched_.resize(row_bytes(st.frame_width_) * st.stitched_height_);
  }
  const std::int64_t room = std::max<std::int64_t>(
      0, std::int64_t{Stitcher::cap} - (std::int64_t{st.stitched_height_} + footer));
  if (room <= shift) {
    st.full_ = true;
    shift = static_cast<std::uint32_t>(room);
  }
  // The strip: the `shift` rows just above the footer.
  const std::size_t stride = row_bytes(frame.width);
  const auto rows_at = [&](std::uint32_t row) { return frame.pixels.begin() + static_cast<std::ptrdiff_t>(stride * row); };
  st.stitched_.insert(st.stitched_.end(), rows_at(h - footer - shift), rows_at(h - footer));
  st.stitched_height_ += shift;
  st.last_footer_.assign(rows_at(h - footer), rows_at(h));
  st.last_profile_ = std::move(profile);

  if (st.full_) return StitchState::full;
  preview.add(frame.pixels.data() + stride * (h - footer - shift), frame.width, shift);
  return StitchState::ok;
}

std::optional<RgbaImage> compose_scroll_image(Stitcher&& st) {
  if (!st.started_) return std::nullopt;
  RgbaImage out;
  out.width = st.frame_width_;
  out.height = st.stitched_height_ + st.footer_rows_;
  out.pixels = std::move(st.stitched_);
  out.pixels.insert(out.pixels.end(), st.last_footer_.begin(), st.last_footer_.end());
  st = Stitcher();
  return out;
}

}  // namespace tr::editor
