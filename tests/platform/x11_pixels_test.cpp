// The server's pixels in every layout an X server may offer, turned into frames: each channel
// exact (short channels widened to the full range, rounded), bits outside the masks ignored,
// rows read and written by their own strides, and the frame read back as RGBA from any corner.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/screen_frame.h"
#include "platform/linux/x11_pixels.h"

namespace tr::platform {
namespace {

struct Layout {
  std::string name;
  PixelFormat format;
};

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> all = {
      {"32-bit BGRX, LSB first", {32, 0xFF0000, 0xFF00, 0xFF, false}},
      {"32-bit XRGB, MSB first", {32, 0xFF0000, 0xFF00, 0xFF, true}},
      {"32-bit RGBX, LSB first", {32, 0xFF, 0xFF00, 0xFF0000, false}},
      {"32-bit XBGR, MSB first", {32, 0xFF, 0xFF00, 0xFF0000, true}},
      {"32-bit red in the top byte", {32, 0xFF000000, 0xFF0000, 0xFF00, false}},
      {"32-bit 10-bit-style gaps, 8 bits used", {32, 0x3FC00000, 0xFF000, 0x3FC, true}},
      {"24-bit packed BGR, LSB first", {24, 0xFF0000, 0xFF00, 0xFF, false}},
      {"24-bit packed RGB, MSB first", {24, 0xFF0000, 0xFF00, 0xFF, true}},
      {"24-bit packed, red low, LSB first", {24, 0xFF, 0xFF00, 0xFF0000, false}},
      {"24-bit packed, red low, MSB first", {24, 0xFF, 0xFF00, 0xFF0000, true}},
      {"16-bit 565, LSB first", {16, 0xF800, 0x07E0, 0x001F, false}},
      {"16-bit 565, MSB first", {16, 0xF800, 0x07E0, 0x001F, true}},
      {"16-bit 555, LSB first", {16, 0x7C00, 0x03E0, 0x001F, false}},
      {"16-bit 555, MSB first", {16, 0x7C00, 0x03E0, 0x001F, true}},
      {"16-bit 565, blue high", {16, 0x001F, 0x07E0, 0xF800, false}},
      {"16-bit 444", {16, 0x0F00, 0x00F0, 0x000F, false}},
  };
  return all;
}

std::uint32_t shift_of(std::uint32_t mask) { return static_cast<std::uint32_t>(std::countr_zero(mask)); }
std::uint32_t top_of(std::uint32_t mask) { return mask >> shift_of(mask); }

// The raw channel values of pixel (x, y): every value of a short channel turns up in a row of
// 64 pixels.
struct Raw {
  std::uint32_t r, g, b;
};
Raw raw_at(const PixelFormat& f, std::uint32_t x, std::uint32_t y) {
  return {(x * 5 + y * 11 + 3) % (top_of(f.red_mask) + 1), (x + y * 17) % (top_of(f.green_mask) + 1),
          (x * 3 + y * 7 + 1) % (top_of(f.blue_mask) + 1)};
}

// A channel value on the full 0-255 range, by floating point: never a tie, as 2^n - 1 is odd.
std::uint8_t full_range(std::uint32_t value, std::uint32_t top) {
  return static_cast<std::uint8_t>(std::lround(value * 255.0 / top));
}

// The server's image: rows of `width` pixels `stride` bytes apart, the bits no mask covers set
// and the bytes past each row's end filled.
std::vector<std::uint8_t> server_image(const PixelFormat& f, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride) {
  const std::uint32_t bytes = f.bits_per_pixel / 8;
  const std::uint32_t all = bytes == 4 ? 0xFFFFFFFFu : (1u << (bytes * 8)) - 1u;
  const std::uint32_t unused = all & ~(f.red_mask | f.green_mask | f.blue_mask);
  std::vector<std::uint8_t> image(stride * height, 0xCC);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Raw c = raw_at(f, x, y);
      const std::uint32_t v = c.r << shift_of(f.red_mask) | c.g << shift_of(f.green_mask) |
                              c.b << shift_of(f.blue_mask) | (unused & 0xA5A5A5A5u);
      std::uint8_t* p = image.data() + stride * y + std::size_t{x} * bytes;
      for (std::uint32_t i = 0; i < bytes; ++i) {
        const std::uint32_t byte = f.msb_first ? bytes - 1 - i : i;
        p[i] = static_cast<std::uint8_t>(v >> (8 * byte));
      }
    }
  return image;
}

TEST(X11Pixels, EveryLayoutAndSizeGivesTheExactFrame) {
  for (const auto& layout : layouts()) {
    const PixelFormat& f = layout.format;
    ASSERT_TRUE(pixel_format_supported(f)) << layout.name;
    for (std::uint32_t width : {1u, 2u, 3u, 5u, 17u, 67u}) {
      const std::uint32_t height = 3;
      const std::size_t stride = std::size_t{width} * (f.bits_per_pixel / 8) + 5;
      const auto image = server_image(f, width, height, stride);
      // A frame whose rows are two pixels longer than the picture; the padding must stay.
      const std::size_t out_stride = std::size_t{width} * 4 + 8;
      auto memory = std::make_shared<std::vector<std::uint8_t>>(out_stride * height, 0x77);
      ScreenFrame frame(width, height, out_stride, memory->data(), memory);
      native_to_bgrx(image.data(), stride, width, height, f, frame.data(), frame.stride());

      const std::string where = layout.name + ", width " + std::to_string(width);
      int wrong = 0;
      for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
          const Raw c = raw_at(f, x, y);
          const std::uint32_t want = std::uint32_t{full_range(c.r, top_of(f.red_mask))} << 16 |
                                     std::uint32_t{full_range(c.g, top_of(f.green_mask))} << 8 |
                                     full_range(c.b, top_of(f.blue_mask));
          if (frame.rgb(x, y) != want && wrong++ < 3)
            ADD_FAILURE() << where << ": pixel " << x << "," << y << " is " << std::hex << frame.rgb(x, y)
                          << ", not " << want;
        }
        for (std::size_t i = std::size_t{width} * 4; i < out_stride; ++i)
          if (frame.row(y)[i] != 0x77 && wrong++ < 3)
            ADD_FAILURE() << where << ": row " << y << " padding written";
      }

      // Read back as RGBA from a corner other than the first: opaque, the same colours.
      const std::uint32_t left = width > 1 ? 1 : 0, w = width - left;
      const RgbaImage part = frame_to_rgba(frame, left, 1, w, 2);
      ASSERT_EQ(part.pixels.size(), std::size_t{w} * 2 * 4) << where;
      for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint32_t rgb = frame.rgb(left + x, 1 + y);
          const std::uint8_t* p = part.pixels.data() + (std::size_t{y} * w + x) * 4;
          const std::uint32_t got = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
          if ((got != rgb || p[3] != 255) && wrong++ < 3)
            ADD_FAILURE() << where << ": RGBA of " << left + x << "," << 1 + y << " differs";
        }
      EXPECT_EQ(wrong, 0) << where;
    }
  }
}

TEST(X11Pixels, ShortChannelsWidenToTheFullRange) {
  // 5-6-5, one pixel at a time: the ends and the middle of each range.
  const PixelFormat rgb565{16, 0xF800, 0x07E0, 0x001F, false};
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> cases = {
      {0x0000, 0x000000}, {0xFFFF, 0xFFFFFF}, {0x0801, 0x080008},  // red 1, blue 1: 8.2 → 8
      {0x0020, 0x000400},                                          // green 1: 4.05 → 4
      {0x7BEF, 0x7B7D7B},  // 15, 31, 15: 123.4, 125.5 → 125 (just under half), 123.4
      {0x8410, 0x848284},  // 16, 32, 16: 131.6, 129.5 → 130 (just over half), 131.6
  };
  for (const auto& [value, want] : cases) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    ScreenFrame frame = ScreenFrame::allocate(1, 1);
    native_to_bgrx(bytes, 2, 1, 1, rgb565, frame.data(), frame.stride());
    EXPECT_EQ(frame.rgb(0, 0), want) << std::hex << value;
  }
}

TEST(X11Pixels, OnlyBgrxIsAFrameAsItStands) {
  EXPECT_TRUE(is_frame_layout({32, 0xFF0000, 0xFF00, 0xFF, false}));
  for (const auto& layout : layouts()) {
    if (layout.name != "32-bit BGRX, LSB first") {
      EXPECT_FALSE(is_frame_layout(layout.format)) << layout.name;
    }
  }
}

}  // namespace
}  // namespace tr::platform
