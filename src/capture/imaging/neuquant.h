// The NeuQuant colour quantiser (Kohonen self-organising map over RGBA): trained once on a
// sample of a picture's pixels, then answers a palette of the asked size and the nearest
// palette entry of any pixel. Build and read on one thread at a time; nothing fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/imaging/png_encode.h"

namespace tr::capture {

class NeuQuant {
 public:
  // Trains `colours` (at least 2) neurons on the RGBA samples, visiting about one pixel in
  // `sample_factor` (1..30) in a scattered order.
  NeuQuant(int sample_factor, std::size_t colours, std::span<const std::uint8_t> rgba);

  std::size_t size() const { return m_palette.size(); }
  // Palette entry i (entries are ordered by green, as the index search needs).
  const PaletteEntry& colour(std::size_t i) const { return m_palette[i]; }
  const std::vector<PaletteEntry>& palette() const { return m_palette; }
  // The entry nearest to the pixel (sum of absolute channel differences).
  std::size_t index_of(const std::uint8_t* rgba) const;

 private:
  void learn(std::span<const std::uint8_t> rgba, int sample_factor);
  int contest(const double* px);
  void alter_single(double alpha, int i, const double* px);
  void alter_neighbours(double alpha, int radius, int i, const double* px);
  void build_palette();

  // The neurons a channel at a time (red, green, blue, alpha), then each one's bias and
  // frequency: m_count of them, each array padded to a whole number of the contest's lanes by
  // neurons too far away to ever win.
  int m_count = 0;
  std::array<std::vector<double>, 4> m_channel;
  std::vector<double> m_bias, m_freq;
  std::vector<PaletteEntry> m_palette;
  std::vector<std::array<int, 4>> m_search;      // the palette as ints (green first), for the search
  std::array<std::size_t, 256> m_green_start{};  // first entry to look at for a green value
};

}  // namespace tr::capture
