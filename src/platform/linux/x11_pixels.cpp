#include "platform/linux/x11_pixels.h"

#include <bit>
#include <cstring>

namespace tr::platform {

namespace {

struct Channel {
  std::uint32_t shift = 0, bits = 0, mask = 0;
};

Channel channel_of(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  c.shift = static_cast<std::uint32_t>(std::countr_zero(mask));
  c.bits = static_cast<std::uint32_t>(std::popcount(mask));
  return c;
}

bool one_run(std::uint32_t mask) {
  if (mask == 0) return false;
  const auto c = channel_of(mask);
  if (c.bits > 8) return false;
  return (mask >> c.shift) == ((1u << c.bits) - 1u);
}

std::uint8_t widen(std::uint32_t value, const Channel& c) {
  const std::uint32_t v = (value & c.mask) >> c.shift;
  if (c.bits == 8) return static_cast<std::uint8_t>(v);
  const std::uint32_t top = (1u << c.bits) - 1u;
  return static_cast<std::uint8_t>((v * 255u + top / 2u) / top);
}

std::uint32_t read_pixel(const std::uint8_t* p, std::uint32_t bytes, bool msb_first) {
  std::uint32_t v = 0;
  if (msb_first) {
    for (std::uint32_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  } else {
    for (std::uint32_t i = bytes; i > 0; --i) v = (v << 8) | p[i - 1];
  }
  return v;
}

// The common case: little-endian 32-bit BGRX on a little-endian machine.
void bgrx_to_rgba(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                  std::uint32_t height, std::uint8_t* out) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + stride * y;
    std::uint8_t* dst = out + static_cast<std::size_t>(width) * 4u * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, row + 4u * x, 4);
      const std::uint32_t rgba =
          ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
      std::memcpy(dst + 4u * x, &rgba, 4);
    }
  }
}

}  // namespace

bool pixel_format_supported(const PixelFormat& f) {
  if (f.bits_per_pixel != 16 && f.bits_per_pixel != 24 && f.bits_per_pixel != 32) return false;
  return one_run(f.red_mask) && one_run(f.green_mask) && one_run(f.blue_mask);
}

void native_to_rgba(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                    std::uint32_t height, const PixelFormat& f, std::uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    if (f.bits_per_pixel == 32 && !f.msb_first && f.red_mask == 0xFF0000u &&
        f.green_mask == 0xFF00u && f.blue_mask == 0xFFu) {
      bgrx_to_rgba(pixels, stride, width, height, out);
      return;
    }
  }
  const Channel r = channel_of(f.red_mask), g = channel_of(f.green_mask), b = channel_of(f.blue_mask);
  const std::uint32_t bytes = f.bits_per_pixel / 8u;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + stride * y;
    std::uint8_t* dst = out + static_cast<std::size_t>(width) * 4u * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t v = read_pixel(row + bytes * x, bytes, f.msb_first);
      dst[4u * x] = widen(v, r);
      dst[4u * x + 1] = widen(v, g);
      dst[4u * x + 2] = widen(v, b);
      dst[4u * x + 3] = 255;
    }
  }
}

std::array<std::uint8_t, 4> unpremultiply_argb(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 0) return {0, 0, 0, 0};
  auto straight = [a](std::uint32_t c) {
    const std::uint32_t v = (c * 255u + a / 2u) / a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
  };
  return {straight((argb >> 16) & 0xFFu), straight((argb >> 8) & 0xFFu), straight(argb & 0xFFu),
          static_cast<std::uint8_t>(a)};
}

}  // namespace tr::platform
