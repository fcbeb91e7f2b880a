/*
 * Turns the blue-green-red-unused pixels of a frozen frame into opaque RGBA and allocates frames
 * that own their memory. Both frame_to_rgba forms end in bgrx_to_rgba, which picks a converter on
 * its first call and keeps it for the life of the process. The vector converter hands its leftover
 * pixels to the scalar one, so both give the same bytes for any count.
 */
#include "base/screen_frame.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tr {

namespace {

// Input and output must not be the same memory: out[0] is written before in[0] is read, so a
// conversion in place would lose the blue byte. The bytes 10, 20, 30, x become 30, 20, 10, 255.
void bgrx_to_rgba_scalar(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = 255;
  }
}

#if defined(__SSE2__)
// Sixteen pixels a step with one byte shuffle per four.
__attribute__((target("ssse3"))) void bgrx_to_rgba_ssse3(const std::uint8_t* in, std::uint8_t* out,
                                                           std::size_t count) {
  // An index of -1 makes the shuffle write zero, which clears the unused byte whatever it held;
  // the OR with `alpha` then sets exactly 255 there.
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const auto* from = reinterpret_cast<const __m128i*>(in + 4 * i);
    auto* to = reinterpret_cast<__m128i*>(out + 4 * i);
    const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
    const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
    _mm_storeu_si128(to + 1, _mm_or_si128(_mm_shuffle_epi8(b, order), alpha));
    _mm_storeu_si128(to + 2, _mm_or_si128(_mm_shuffle_epi8(c, order), alpha));
    _mm_storeu_si128(to + 3, _mm_or_si128(_mm_shuffle_epi8(d, order), alpha));
  }
  // With 1023 pixels the loop above takes 1008, this one 12, and the scalar call the last 3, so
  // nothing past either buffer is touched.
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  bgrx_to_rgba_scalar(in + 4 * i, out + 4 * i, count - i);
}
#endif

using Converter = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

// Every x86 processor of the last fifteen years has SSSE3; older ones go pixel by pixel.
Converter pick_converter() {
#if defined(__SSSE3__)
  return bgrx_to_rgba_ssse3;
#elif defined(__SSE2__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? bgrx_to_rgba_ssse3 : bgrx_to_rgba_scalar;
#else
  return bgrx_to_rgba_scalar;
#endif
}

}  // namespace

ScreenFrame ScreenFrame::allocate(std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * 4u;
  // At least one byte is allocated, so the data pointer is not null even for a frame without
  // pixels; empty() still recognises such a frame by its width or height.
  std::shared_ptr<std::uint8_t[]> memory(new std::uint8_t[std::max<std::size_t>(stride * height, 1)]);
  std::uint8_t* data = memory.get();
  return ScreenFrame(width, height, stride, data, std::move(memory));
}

void bgrx_to_rgba(const std::uint8_t* bgrx, std::uint8_t* out, std::size_t count) {
  static const Converter convert = pick_converter();
  convert(bgrx, out, count);
}

RgbaImage frame_to_rgba(const ScreenFrame& frame, std::uint32_t x, std::uint32_t y,
                        std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  // The rows are converted a piece at a time into a small buffer that stays in the cache and
  // appended from there: the picture's memory is written once, never cleared first.
  out.pixels.reserve(std::size_t{width} * height * 4u);
  constexpr std::size_t kPiece = 1024;
  alignas(16) std::uint8_t piece[kPiece * 4];
  for (std::uint32_t r = 0; r < height; ++r) {
    // The row comes from the frame's stride, which may exceed width × 4. Nothing here checks the
    // rectangle, so the caller must keep it inside the frame.
    const std::uint8_t* from = frame.row(y + r) + std::size_t{x} * 4u;
    for (std::size_t done = 0; done < width;) {
      // A row 2500 pixels wide goes through as 1024, 1024 and 452.
      const std::size_t n = std::min<std::size_t>(kPiece, width - done);
      bgrx_to_rgba(from + done * 4u, piece, n);
      out.pixels.insert(out.pixels.end(), piece, piece + n * 4u);
      done += n;
    }
  }
  return out;
}

RgbaImage frame_to_rgba(const ScreenFrame& frame) {
  if (frame.empty()) return {};
  return frame_to_rgba(frame, 0, 0, frame.width(), frame.height());
}

}  // namespace tr
