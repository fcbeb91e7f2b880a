// A frozen screen picture in the layout the X server keeps it in, so that a grab can hand over
// the server's own bytes without converting them; RGBA is made only of the part that is copied,
// saved or sent to a page. Any thread (see ScreenFrame for who may write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/rgba_image.h"

namespace tr {

// width × height pixels of 32 bits: blue, green, red and one unused byte, in that order in
// memory (a little-endian 0x··RRGGBB word; the unused byte may hold anything and the picture is
// opaque). Rows lie top to bottom, `stride` bytes apart (at least width × 4, a multiple of 4).
//
// Copies share the pixels: the memory stays alive while any copy does, and whatever owns it
// (a pool, a shared-memory segment) gets it back when the last copy goes. A frame is written
// only while one holder has it (the grab, the pointer drawn into it); once shared it is read.
class ScreenFrame {
 public:
  ScreenFrame() = default;
  // Pixels at `data`, kept alive by `owner`.
  ScreenFrame(std::uint32_t width, std::uint32_t height, std::size_t stride, std::uint8_t* data,
              std::shared_ptr<void> owner)
      : m_width(width), m_height(height), m_stride(stride), m_data(data), m_owner(std::move(owner)) {}

  // A frame in memory of its own, rows without gaps. The pixels are not cleared.
  static ScreenFrame allocate(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  std::size_t stride() const { return m_stride; }
  bool empty() const { return m_data == nullptr || m_width == 0 || m_height == 0; }

  std::uint8_t* data() { return m_data; }
  const std::uint8_t* data() const { return m_data; }
  std::uint8_t* row(std::uint32_t y) { return m_data + m_stride * y; }
  const std::uint8_t* row(std::uint32_t y) const { return m_data + m_stride * y; }

  // The pixel as 0x00RRGGBB (the unused byte left out).
  std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = row(y) + std::size_t{x} * 4u;
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }
  void set_rgb(std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
    std::uint8_t* p = row(y) + std::size_t{x} * 4u;
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
  }

  // Whether the two frames are copies of one picture (they share their pixels).
  bool shares_pixels_with(const ScreenFrame& other) const {
    return m_data != nullptr && m_data == other.m_data;
  }

 private:
  std::uint32_t m_width = 0, m_height = 0;
  std::size_t m_stride = 0;
  std::uint8_t* m_data = nullptr;
  std::shared_ptr<void> m_owner;
};

// `count` pixels of the frame's layout to RGBA, alpha 255 (`out`: count × 4 bytes).
void bgrx_to_rgba(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count);

// A copy of the rectangle of the frame as RGBA, alpha 255. The rectangle lies inside the frame.
RgbaImage frame_to_rgba(const ScreenFrame& frame, std::uint32_t x, std::uint32_t y,
                        std::uint32_t width, std::uint32_t height);
// The whole frame as RGBA.
RgbaImage frame_to_rgba(const ScreenFrame& frame);

}  // namespace tr
