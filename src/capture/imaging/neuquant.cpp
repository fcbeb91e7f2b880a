// After Anthony Dekker's NeuQuant (1994), with a fourth (alpha) channel and floating-point
// neurons: a one-dimensional map of neurons is pulled toward the sampled pixels, the winner and
// its neighbours by a learning rate and radius that shrink over 100 cycles; a frequency bias
// keeps rarely winning neurons in play.
#include "capture/imaging/neuquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

}  // namespace

NeuQuant::NeuQuant(int sample_factor, std::size_t colours, std::span<const std::uint8_t> rgba) {
  colours = std::clamp<std::size_t>(colours, 2, 256);
  sample_factor = std::clamp(sample_factor, 1, 30);
  m_network.resize(colours);
  m_bias.assign(colours, 0.0);
  m_freq.assign(colours, 1.0 / static_cast<double>(colours));
  for (std::size_t i = 0; i < colours; ++i) {
    const double grey = static_cast<double>(i) * 256.0 / static_cast<double>(colours);
    // The first neurons start translucent, so pictures with transparency find them.
    const double alpha = i < 16 ? static_cast<double>(i) * 16.0 : 255.0;
    m_network[i] = Neuron{{grey, grey, grey, alpha}};
  }
  learn(rgba, sample_factor);
  build_palette();
}

int NeuQuant::contest(const double* px) {
  double best = std::numeric_limits<double>::max();
  double best_biased = best;
  int best_pos = 0, best_biased_pos = 0;
  const int n = static_cast<int>(m_network.size());
  for (int i = 0; i < n; ++i) {
    const double* c = m_network[static_cast<std::size_t>(i)].c;
    const double dist = std::fabs(c[0] - px[0]) + std::fabs(c[1] - px[1]) +
                        std::fabs(c[2] - px[2]) + std::fabs(c[3] - px[3]);
    if (dist < best) {
      best = dist;
      best_pos = i;
    }
    const double biased = dist - m_bias[static_cast<std::size_t>(i)];
    if (biased < best_biased) {
      best_biased = biased;
      best_biased_pos = i;
    }
    const double beta_freq = kBeta * m_freq[static_cast<std::size_t>(i)];
    m_freq[static_cast<std::size_t>(i)] -= beta_freq;
    m_bias[static_cast<std::size_t>(i)] += kGamma * beta_freq;
  }
  m_freq[static_cast<std::size_t>(best_pos)] += kBeta;
  m_bias[static_cast<std::size_t>(best_pos)] -= kBetaGamma;
  return best_biased_pos;
}

void NeuQuant::alter_single(double alpha, int i, const double* px) {
  double* c = m_network[static_cast<std::size_t>(i)].c;
  for (int k = 0; k < 4; ++k) c[k] -= alpha * (c[k] - px[k]);
}

void NeuQuant::alter_neighbours(double alpha, int radius, int i, const double* px) {
  const int n = static_cast<int>(m_network.size());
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
  const int net = static_cast<int>(m_network.size());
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
  m_palette.resize(m_network.size());
  for (std::size_t i = 0; i < m_network.size(); ++i) {
    auto channel = [&](int k) {
      return static_cast<std::uint8_t>(std::clamp(std::lround(m_network[i].c[k]), 0L, 255L));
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
