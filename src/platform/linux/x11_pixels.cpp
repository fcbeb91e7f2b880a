/*
 * Turns pixels as the X server stores them into blue, green, red, filler bytes, and separately
 * undoes the alpha premultiplication of pointer pixels. native_to_bgrx takes the cheapest way that
 * fits the format: plain row copies, one word operation a pixel for two 32-bit layouts, or tables
 * built from the colour masks. Callers check a format with pixel_format_supported first, since the
 * tables have room for channels of at most 8 bits. No state is kept between calls.
 */
#include "platform/linux/x11_pixels.h"

#include <bit>
#include <cstring>

namespace tr::platform {

namespace {

// Where a channel sits in a pixel: the mask 0xF800 gives shift 11 and 5 bits.
struct Channel {
  std::uint32_t shift = 0, bits = 0, mask = 0;
};

Channel channel_of(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined.
  if (mask == 0) return c;
  c.shift = static_cast<std::uint32_t>(std::countr_zero(mask));
  c.bits = static_cast<std::uint32_t>(std::popcount(mask));
  return c;
}

bool one_run(std::uint32_t mask) {
  if (mask == 0) return false;
  const auto c = channel_of(mask);
  if (c.bits > 8) return false;
  // Without gaps, the shifted mask is a solid block of ones. 0x07E0 gives 0x3F with 6 bits and
  // passes; 0x0500 gives 5 with 2 bits, not 3, and fails.
  return (mask >> c.shift) == ((1u << c.bits) - 1u);
}

std::uint8_t widen(std::uint32_t value, const Channel& c) {
  const std::uint32_t v = (value & c.mask) >> c.shift;
  if (c.bits == 8) return static_cast<std::uint8_t>(v);
  const std::uint32_t top = (1u << c.bits) - 1u;
  // Adding half the divisor rounds to nearest: 16 of 31 becomes (4080 + 15) / 31 = 132, and 31
  // becomes 255.
  return static_cast<std::uint8_t>((v * 255u + top / 2u) / top);
}

// Builds the value byte by byte, so it works for 3-byte pixels and whatever the host's own byte
// order is.
std::uint32_t read_pixel(const std::uint8_t* p, std::uint32_t bytes, bool msb_first) {
  std::uint32_t v = 0;
  if (msb_first) {
    for (std::uint32_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  } else {
    for (std::uint32_t i = bytes; i > 0; --i) v = (v << 8) | p[i - 1];
  }
  return v;
}

// Every value a channel can hold, widened to 8 bits: one look-up a channel and pixel.
struct Widened {
  Channel channel;
  std::array<std::uint8_t, 256> value{};
  explicit Widened(std::uint32_t mask) : channel(channel_of(mask)) {
    for (std::uint32_t v = 0; v < (1u << channel.bits); ++v) value[v] = widen(v << channel.shift, channel);
  }
  // Masking and shifting leave an index below 1 << bits, so it stays within the filled part of the
  // table.
  std::uint8_t of(std::uint32_t pixel) const { return value[(pixel & channel.mask) >> channel.shift]; }
};

bool masks_are(const PixelFormat& f, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return f.red_mask == red && f.green_mask == green && f.blue_mask == blue;
}

// memcpy because a row need not be aligned for 32-bit access.
std::uint32_t load(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

bool pixel_format_supported(const PixelFormat& f) {
  if (f.bits_per_pixel != 16 && f.bits_per_pixel != 24 && f.bits_per_pixel != 32) return false;
  return one_run(f.red_mask) && one_run(f.green_mask) && one_run(f.blue_mask);
}

bool is_frame_layout(const PixelFormat& f) {
  return std::endian::native == std::endian::little && f.bits_per_pixel == 32 && !f.msb_first &&
         masks_are(f, 0xFF0000u, 0xFF00u, 0xFFu);
}

void native_to_bgrx(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                    std::uint32_t height, const PixelFormat& f, std::uint8_t* out,
                    std::size_t out_stride) {
  const std::size_t row_bytes = std::size_t{width} * 4u;
  if (is_frame_layout(f)) {
    // Row by row, as the two strides may differ; the padding after a row is not copied.
    for (std::uint32_t y = 0; y < height; ++y)
      std::memcpy(out + out_stride * y, pixels + stride * y, row_bytes);
    return;
  }
  if constexpr (std::endian::native == std::endian::little) {
    // 32-bit words of 8-bit channels in the other byte order (XRGB in memory), or with red and
    // blue the other way round (RGBX in memory): one swap a pixel.
    const bool xrgb = f.bits_per_pixel == 32 && f.msb_first && masks_are(f, 0xFF0000u, 0xFF00u, 0xFFu);
    const bool rgbx = f.bits_per_pixel == 32 && !f.msb_first && masks_are(f, 0xFFu, 0xFF00u, 0xFF0000u);
    if (xrgb || rgbx) {
      for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + stride * y;
        std::uint8_t* dst = out + out_stride * y;
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint32_t v = load(row + 4u * x);
          // For xrgb, the bytes 00 11 22 33 load as 0x33221100 and swap to 0x00112233, which is
          // stored as 33 22 11 and then FF from the next line.
          const std::uint32_t bgr =
              xrgb ? __builtin_bswap32(v) : ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16);
          store(dst + 4u * x, bgr | 0xFF000000u);
        }
      }
      return;
    }
  }
  // Everything else comes here: 16 and 24 bits, other masks, and every format on a big-endian
  // host.
  const Widened r(f.red_mask), g(f.green_mask), b(f.blue_mask);
  const std::uint32_t bytes = f.bits_per_pixel / 8u;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + stride * y;
    std::uint8_t* dst = out + out_stride * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t v = read_pixel(row + bytes * x, bytes, f.msb_first);
      dst[4u * x] = b.of(v);
      dst[4u * x + 1] = g.of(v);
      dst[4u * x + 2] = r.of(v);
      dst[4u * x + 3] = 255;
    }
  }
}

std::array<std::uint8_t, 4> unpremultiply_argb(std::uint32_t argb) {
  const std::uint32_t a = argb >> 24;
  if (a == 0) return {0, 0, 0, 0};
  auto straight = [a](std::uint32_t c) {
    // With alpha 128 a stored 64 becomes (16320 + 64) / 128 = 128. A colour above its alpha is not
    // valid premultiplied data and would pass 255, hence the clamp below.
    const std::uint32_t v = (c * 255u + a / 2u) / a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
  };
  return {straight((argb >> 16) & 0xFFu), straight((argb >> 8) & 0xFFu), straight(argb & 0xFFu),
          static_cast<std::uint8_t>(a)};
}

}  // namespace tr::platform
