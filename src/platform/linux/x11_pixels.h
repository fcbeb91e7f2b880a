// Turning the server's pixels into the frames' layout (base/screen_frame.h). Pure functions;
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tr::platform {

// How the server lays out one pixel of a screen image (a ZPixmap of a TrueColor visual).
struct PixelFormat {
  std::uint32_t bits_per_pixel = 32;  // 16, 24 or 32
  std::uint32_t red_mask = 0xFF0000, green_mask = 0xFF00, blue_mask = 0xFF;
  bool msb_first = false;  // the image's byte order
};

// Whether native_to_bgrx can read this format: 16, 24 or 32 bits a pixel, and three masks that
// are each one run of 1 to 8 bits.
bool pixel_format_supported(const PixelFormat& format);

// Whether the server's pixels already are in the frames' layout (32 bits: blue, green, red,
// unused in memory), so that its picture is a frame as it stands.
bool is_frame_layout(const PixelFormat& format);

// Converts `height` rows of `width` server pixels, `stride` bytes apart, into the frames'
// layout at `out`, rows `out_stride` bytes apart (the unused byte may hold anything). Channels of
// fewer than 8 bits are widened to the full range, rounded. The format must be supported.
void native_to_bgrx(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                    std::uint32_t height, const PixelFormat& format, std::uint8_t* out,
                    std::size_t out_stride);

// One pointer pixel: ARGB with premultiplied colour (alpha in the top byte) to straight RGBA.
std::array<std::uint8_t, 4> unpremultiply_argb(std::uint32_t argb);

}  // namespace tr::platform
