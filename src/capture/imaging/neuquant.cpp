// After Anthony Dekker's NeuQuant (1994), with a fourth (alpha) channel and floating-point
// neurons: a one-dimensional map of neurons is pulled toward the sampled pixels, the winner and
// its neighbours by a learning rate and radius that shrink over 100 cycles; a frequency bias
// keeps rarely winning neurons in play.
#include "capture/imaging/neuquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tr::capture {

namespace {

constexpr int kCycles = 100;
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kInitAlpha = 1 << 10;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kGamma = 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
// Steps through the picture coprime with its length, so the samples scatter over all of it.
constexpr std::size_t kPrimes[] = {499, 491, 487, 503};

// The contest runs over the neurons a few at a time: each lane keeps the first best neuron of
// its own, and the lanes' answers are joined so that, as in a walk from the first neuron to the
// last, the lowest index wins a tie. Every sum is made in the same order as one neuron at a time
// would make it, so the answers are the same to the bit. x86-64 processors with AVX2 take four
// neurons at once, others two at a time through the same code.
constexpr int kLanes = 4;
// The lanes never cross a call that is not inlined, so their passing convention does not matter:
// the helpers below are inlined even in unoptimised builds, where the AVX2 copy of the contest
// would otherwise hand them its lanes in registers they don't read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if defined(__GNUC__)
#define LANE_HELPER inline __attribute__((always_inline))
#else
#define LANE_HELPER inline
#endif
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using LaneMask = std::int64_t __attribute__((vector_size(kLanes * sizeof(double))));

LANE_HELPER Lanes load(const double* at) {
  Lanes v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

LANE_HELPER void store(double* at, Lanes v) { std::memcpy(at, &v, sizeof v); }

LANE_HELPER Lanes splat(double x) { return Lanes{} + x; }

LANE_HELPER Lanes absolute(Lanes v) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & (LaneMask{} + INT64_MAX));
}

template <class V>
LANE_HELPER V pick(LaneMask take, V a, V b) {
  const auto bits_a = reinterpret_cast<LaneMask>(a), bits_b = reinterpret_cast<LaneMask>(b);
  return reinterpret_cast<V>((take & bits_a) | (~take & bits_b));
}

// Which lane holds the smallest value, the lowest index on a tie.
LANE_HELPER int first_smallest(Lanes value, LaneMask index) {
  int lane = 0;
  for (int k = 1; k < kLanes; ++k)
    if (value[k] < value[lane] || (value[k] == value[lane] && index[k] < index[lane])) lane = k;
  return static_cast<int>(index[lane]);
}

struct ContestResult {
  int best, best_biased;
};

// The nearest neuron to the pixel and the nearest after its bias, with every neuron's frequency
// and bias decayed on the way. `padded` is a whole number of lanes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
ContestResult contest_lanes(const std::array<std::vector<double>, 4>& channel, double* bias, double* freq,
                            int padded, const double* px) {
  const Lanes p0 = splat(px[0]), p1 = splat(px[1]), p2 = splat(px[2]), p3 = splat(px[3]);
  Lanes best = splat(std::numeric_limits<double>::max()), best_biased = best;
  LaneMask best_at{}, best_biased_at{}, at{};
  for (int k = 0; k < kLanes; ++k) at[k] = k;
  for (int i = 0; i < padded; i += kLanes) {
    const Lanes dist = absolute(load(&channel[0][i]) - p0) + absolute(load(&channel[1][i]) - p1) +
                       absolute(load(&channel[2][i]) - p2) + absolute(load(&channel[3][i]) - p3);
    const LaneMask nearer = dist < best;
    best = pick(nearer, dist, best);
    best_at = pick(nearer, at, best_at);
    Lanes b = load(bias + i), f = load(freq + i);
    const Lanes biased = dist - b;
    const LaneMask nearer_biased = biased < best_biased;
    best_biased = pick(nearer_biased, biased, best_biased);
    best_biased_at = pick(nearer_biased, at, best_biased_at);
    const Lanes beta_freq = kBeta * f;
    f -= beta_freq;
    b += kGamma * beta_freq;
    store(freq + i, f);
    store(bias + i, b);
    at += kLanes;
  }
  return {first_smallest(best, best_at), first_smallest(best_biased, best_biased_at)};
}

// Padding neurons sit this far off on every channel: never nearest, never nearest after bias.
constexpr double kFarAway = 1e30;

}  // namespace

NeuQuant::NeuQuant(int sample_factor, std::size_t colours, std::span<const std::uint8_t> rgba) {
  colours = std::clamp<std::size_t>(colours, 2, 256);
  sample_factor = std::clamp(sample_factor, 1, 30);
  m_count = static_cast<int>(colours);
  const std::size_t padded = (colours + kLanes - 1) / kLanes * kLanes;
  for (auto& c : m_channel) c.assign(padded, kFarAway);
  m_bias.assign(padded, 0.0);
  m_freq.assign(padded, 0.0);
  for (std::size_t i = 0; i < colours; ++i) {
    const double grey = static_cast<double>(i) * 256.0 / static_cast<double>(colours);
    // The first neurons start translucent, so pictures with transparency find them.
    const double alpha = i < 16 ? static_cast<double>(i) * 16.0 : 255.0;
    m_channel[0][i] = m_channel[1][i] = m_channel[2][i] = grey;
    m_channel[3][i] = alpha;
    m_freq[i] = 1.0 / static_cast<double>(colours);
  }
  learn(rgba, sample_factor);
  build_palette();
}

int NeuQuant::contest(const double* px) {
  const auto [best_pos, best_biased_pos] = contest_lanes(m_channel, m_bias.data(), m_freq.data(),
                                                         static_cast<int>(m_bias.size()), px);
  m_freq[static_cast<std::size_t>(best_pos)] += kBeta;
  m_bias[static_cast<std::size_t>(best_pos)] -= kBetaGamma;
  return best_biased_pos;
}

void NeuQuant::alter_single(double alpha, int i, const double* px) {
  const auto at = static_cast<std::size_t>(i);
  for (int k = 0; k < 4; ++k) {
    double& c = m_channel[static_cast<std::size_t>(k)][at];
    c -= alpha * (c - px[k]);
  }
}

void NeuQuant::alter_neighbours(double alpha, int radius, int i, const double* px) {
  const int n = m_count;
  const int lo = std::max(i - radius, -1);
  const int hi = std::min(i + radius, n);
  const double r2 = static_cast<double>(radius) * radius;
  int j = i + 1, k = i - 1, m = 1;
  while (j < hi || k > lo) {
    const double a = alpha * (r2 - static_cast<double>(m) * m) / r2;
    ++m;
    if (j < hi) alter_single(a, j++, px);
    if (k > lo) alter_single(a, k--, px);
  }
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, int sample_factor) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return;
  const int net = m_count;
  const int alpha_decrease = 30 + (sample_factor - 1) / 3;
  std::size_t step = 1;
  if (pixels >= kPrimes[3]) {
    step = kPrimes[3];
    for (std::size_t prime : kPrimes)
      if (pixels % prime != 0) {
        step = prime;
        break;
      }
  } else {
    sample_factor = 1;
  }
  const std::size_t samples = pixels / static_cast<std::size_t>(sample_factor);
  const std::size_t delta = std::max<std::size_t>(samples / kCycles, 1);
  int alpha = kInitAlpha;
  int radius_biased = (net / 8) * kRadiusBias;
  int radius = radius_biased >> kRadiusBiasShift;
  if (radius <= 1) radius = 0;

  std::size_t pos = 0;
  for (std::size_t i = 0; i < samples;) {
    const std::uint8_t* p = rgba.data() + pos * 4;
    const double px[4] = {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
    const int winner = contest(px);
    const double rate = static_cast<double>(alpha) / kInitAlpha;
    alter_single(rate, winner, px);
    if (radius > 0) alter_neighbours(rate, radius, winner, px);
    pos += step;
    while (pos >= pixels) pos -= pixels;
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alpha_decrease;
      radius_biased -= radius_biased / kRadiusDecrease;
      radius = radius_biased >> kRadiusBiasShift;
      if (radius <= 1) radius = 0;
    }
  }
}

void NeuQuant::build_palette() {
  m_palette.resize(static_cast<std::size_t>(m_count));
  for (std::size_t i = 0; i < m_palette.size(); ++i) {
    auto channel = [&](int k) {
      return static_cast<std::uint8_t>(std::clamp(std::lround(m_channel[static_cast<std::size_t>(k)][i]), 0L, 255L));
    };
    m_palette[i] = PaletteEntry{channel(0), channel(1), channel(2), channel(3)};
  }
  std::stable_sort(m_palette.begin(), m_palette.end(),
                   [](const PaletteEntry& a, const PaletteEntry& b) { return a.g < b.g; });
  m_search.clear();
  for (const auto& e : m_palette) m_search.push_back({e.g, e.r, e.b, e.a});
  // For each green value, the first entry whose green is at least that value.
  std::size_t at = 0;
  for (std::size_t g = 0; g < 256; ++g) {
    while (at < m_palette.size() && m_palette[at].g < g) ++at;
    m_green_start[g] = std::min(at, m_palette.size() - 1);
  }
}

std::size_t NeuQuant::index_of(const std::uint8_t* px) const {
  // Entries are sorted by green, and the distance is at least the green difference, so the
  // search walks outwards from the pixel's green and stops on each side once that alone loses.
  const int n = static_cast<int>(m_search.size());
  const int r = px[0], g = px[1], b = px[2], a = px[3];
  int best_dist = std::numeric_limits<int>::max();
  int best = 0;
  int up = static_cast<int>(m_green_start[static_cast<std::size_t>(g)]);
  int down = up - 1;
  while (up < n || down >= 0) {
    if (up < n) {
      const auto& e = m_search[static_cast<std::size_t>(up)];
      const int dg = std::abs(e[0] - g);
      if (dg >= best_dist) {
        up = n;
      } else {
        const int dist = dg + std::abs(e[1] - r) + std::abs(e[2] - b) + std::abs(e[3] - a);
        if (dist < best_dist) {
          best_dist = dist;
          best = up;
        }
        ++up;
      }
    }
    if (down >= 0) {
      const auto& e = m_search[static_cast<std::size_t>(down)];
      const int dg = std::abs(e[0] - g);
      if (dg >= best_dist) {
        down = -1;
      } else {
        const int dist = dg + std::abs(e[1] - r) + std::abs(e[2] - b) + std::abs(e[3] - a);
        if (dist < best_dist) {
          best_dist = dist;
          best = down;
        }
        --down;
      }
    }
  }
  return static_cast<std::size_t>(best);
}

}  // namespace tr::capture
