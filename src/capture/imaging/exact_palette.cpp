// The distinct values are kept in a small open-addressed table (at most 256 of 1024 slots used),
// and a run of equal pixels, the usual case in a screenshot, costs one comparison a pixel.
#include "capture/imaging/exact_palette.h"

#include <array>
#include <cstring>

namespace tr::capture {

namespace {

constexpr std::size_t kMaxColours = 256;
constexpr std::uint32_t kSlotBits = 10;

class ColourTable {
 public:
  // The value's index, newly given when it is new; -1 when the table would pass 256 values.
  int index_of(std::uint32_t value, std::vector<std::uint32_t>& order) {
    std::uint32_t slot = (value * 0x9E3779B1u) >> (32 - kSlotBits);
    for (;;) {
      if (m_index[slot] < 0) {
        if (order.size() == kMaxColours) return -1;
        m_key[slot] = value;
        m_index[slot] = static_cast<std::int16_t>(order.size());
        order.push_back(value);
        return m_index[slot];
      }
      if (m_key[slot] == value) return m_index[slot];
      slot = (slot + 1) & ((1u << kSlotBits) - 1);
    }
  }

 private:
  std::array<std::uint32_t, 1u << kSlotBits> m_key{};
  std::array<std::int16_t, 1u << kSlotBits> m_index = [] {
    std::array<std::int16_t, 1u << kSlotBits> empty{};
    empty.fill(-1);
    return empty;
  }();
};

}  // namespace

std::optional<IndexedPicture> exact_palette(const RgbaImage& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  if (image.pixels.size() != count * 4u) return std::nullopt;
  ColourTable table;
  std::vector<std::uint32_t> order;
  order.reserve(kMaxColours);
  IndexedPicture out;
  out.indices.resize(count);
  const std::uint8_t* p = image.pixels.data();
  std::uint32_t previous = 0;
  int previous_index = -1;
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    if (value != previous || previous_index < 0) {
      previous_index = table.index_of(value, order);
      if (previous_index < 0) return std::nullopt;
      previous = value;
    }
    out.indices[i] = static_cast<std::uint8_t>(previous_index);
  }
  out.palette.reserve(order.size());
  for (std::uint32_t value : order) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.palette.push_back(PaletteEntry{bytes[0], bytes[1], bytes[2], bytes[3]});
  }
  return out;
}

}  // namespace tr::capture
