/*
 * Turns an RGBA picture into an indexed PNG: the quantiser builds a palette from the picture, each
 * pixel is mapped to a palette index, and the palette and indices go to the PNG writer. The
 * mapping is split into contiguous shares. The threads read the same const quantiser and write to
 * separate stretches of one index buffer, so they need no lock, and each share has its own cache.
 */
#include "capture/imaging/quantised_png.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "capture/imaging/neuquant.h"
#include "capture/imaging/png_encode.h"

namespace tr::capture {

namespace {

// Remembers recent answers of the quantiser's search: screenshots repeat a few values a lot.
class IndexCache {
 public:
  std::uint8_t index_of(const NeuQuant& quantiser, const std::uint8_t* px) {
    std::uint32_t value;
    std::memcpy(&value, px, 4);
    // The odd multiplier mixes the bits of the pixel, and the top 12 bits of the 32-bit product
    // pick one of 4096 slots.
    const std::uint32_t slot = (value * 0x9E3779B1u) >> (32 - kBits);
    // Empty slots hold key 0, which is also the value of a fully transparent black pixel, so the
    // filled flag is what tells the two apart. Two values that share a slot simply replace each
    // other.
    if (m_filled[slot] && m_key[slot] == value) return m_index[slot];
    const auto index = static_cast<std::uint8_t>(quantiser.index_of(px));
    m_key[slot] = value;
    m_index[slot] = index;
    m_filled[slot] = true;
    return index;
  }

 private:
  static constexpr std::uint32_t kBits = 12;
  std::array<std::uint32_t, 1u << kBits> m_key{};
  std::array<std::uint8_t, 1u << kBits> m_index{};
  std::array<bool, 1u << kBits> m_filled{};
};

constexpr std::size_t kPixelsPerThread = 1u << 17;
constexpr unsigned kMostThreads = 8;

void map_range(const NeuQuant& quantiser, const std::uint8_t* px, std::uint8_t* indices,
               std::size_t count) {
  auto cache = std::make_unique<IndexCache>();
  for (std::size_t i = 0; i < count; ++i, px += 4) indices[i] = cache->index_of(quantiser, px);
}

// Every pixel's palette index. Large pictures are split over a few threads (the search is the
// quantiser's costliest part and each pixel's answer stands alone); when a thread cannot be
// started, the calling thread does the rest.
void map_pixels(const NeuQuant& quantiser, const std::uint8_t* rgba, std::uint8_t* indices,
                std::size_t count) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  // One part per 131072 whole pixels: with 8 hardware threads, 200000 pixels stay on the calling
  // thread, while 1000000 give 7 parts of 142858 pixels, the last one 142852.
  const auto parts = static_cast<unsigned>(
      std::clamp<std::size_t>(count / kPixelsPerThread, 1, std::min(hardware, kMostThreads)));
  const std::size_t share = (count + parts - 1) / parts;
  std::vector<std::thread> helpers;
  std::size_t done = share;  // the calling thread takes the first share
  // `done` moves on only after a thread has started, so after a failure it marks exactly where the
  // unassigned pixels begin.
  try {
    for (unsigned k = 1; k < parts && done < count; ++k) {
      const std::size_t n = std::min(share, count - done);
      helpers.emplace_back(map_range, std::cref(quantiser), rgba + done * 4, indices + done, n);
      done += n;
    }
  } catch (const std::system_error&) {
  }
  map_range(quantiser, rgba, indices, std::min(share, count));
  for (auto& helper : helpers) helper.join();
  if (done < count) map_range(quantiser, rgba + done * 4, indices + done, count - done);
}

}  // namespace

int quantiser_sample_factor(std::uint64_t pixel_count) {
  if (pixel_count < 100000) return 1;
  return static_cast<int>(std::min<std::uint64_t>(pixel_count / 100000, 30));
}

Result<std::vector<std::uint8_t>> quantised_png(const RgbaImage& image, std::uint32_t colours) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  // The mapping reads four bytes per pixel without further checks, so the buffer has to match the
  // stated size.
  if (image.pixels.size() != count * 4u || count == 0) return fail(kPngEncoderFailed);
  // Indices are stored as single bytes, hence the upper bound of 256.
  colours = std::clamp<std::uint32_t>(colours, 2, 256);
  const NeuQuant quantiser(quantiser_sample_factor(count), colours, image.pixels);
  std::vector<std::uint8_t> indices(count);
  map_pixels(quantiser, image.pixels.data(), indices.data(), count);
  auto png = write_palette_png(image.width, image.height, quantiser.palette(), indices);
  if (!png) return fail(kPngEncoderFailed);
  return std::move(*png);
}

}  // namespace tr::capture
