/*
 * Decodes a PNG held in memory, turning libpng's jump-based errors into ordinary results. The
 * entry point rejects wrong signatures and oversized headers before libpng is started, then hands
 * over a state block and two empty buffers. libpng pulls its input through a callback that
 * advances the state, and leaves its error text there. Transformations are requested between
 * reading the header and updating the info, and the buffers are sized only after that.
 */
#include "capture/imaging/png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace tr::capture {

namespace {

// What the libpng callbacks need: the bytes still to read, the memory limit with its sentence,
// and the first error text.
struct ReadState {
  const std::uint8_t* data = nullptr;
  std::size_t left = 0;
  std::uint64_t limit = 0;
  // Plain arrays rather than strings, so code that libpng may jump out of has no text to allocate
  // or destroy.
  char too_large[96] = {};
  char error[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  // Copying at most 255 characters into the zeroed array keeps its terminator.
  if (state && !state->error[0]) std::strncpy(state->error, message, sizeof state->error - 1);
  // libpng requires its error handler not to return; this lands in decode's setjmp branch.
  png_longjmp(png, 1);
}

// Given in place of a null handler, with which libpng would print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below never runs past the input.
  if (length > state->left) png_error(png, "the PNG data ends early");
  std::memcpy(out, state->data, length);
  state->data += length;
  state->left -= length;
}

// The decode itself. libpng's errors jump back to the setjmp below, so no object with a
// destructor is made between the two; the buffers belong to the caller.
bool decode(ReadState& state, RgbaImage& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  if (!png) {
    std::strncpy(state.error, "the PNG reader couldn't be made", sizeof state.error - 1);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::strncpy(state.error, "the PNG reader couldn't be made", sizeof state.error - 1);
    return false;
  }
  // Returns 0 at first and non-zero after an error. The two pointers must stay unchanged between
  // here and any jump, or their values would be indeterminate in this cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, read_bytes);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // only the memory limit applies
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Checked before anything is allocated. Sides are at most 2^31 - 1, so the product fits 64 bits.
  if (std::uint64_t{width} * height * 4 > state.limit) png_error(png, state.too_large);
  const int colour = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Widens packed grey samples to whole bytes: a 2-bit grey of 2 becomes 170.
  if (png_get_bit_depth(png, info) < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // Opaque alpha is added only where neither an alpha channel nor tRNS supplies the fourth byte.
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers are spaced width × 4 bytes apart, so any other row size would write over
  // neighbouring rows or past the buffer.
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4)
    png_error(png, "the PNG has a pixel layout that can't be read");
  image.width = width;
  image.height = height;
  bool out_of_memory = false;
  try {
    image.pixels.resize(std::size_t{width} * height * 4);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  // Raised outside the handler, because jumping out of a catch block would skip the exception's
  // own cleanup.
  if (out_of_memory) png_error(png, "there is not enough memory to decode the picture");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * width * 4;
  png_read_image(png, rows.data());
  // Reads on through IEND, so data cut off after the last pixel still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The size an IHDR at its required place announces would take decoded, when it is there.
std::optional<std::uint64_t> announced_bytes(std::span<const std::uint8_t> bytes) {
  // The signature takes 8 bytes and the chunk length 4, which puts the type at 12, the width at 16
  // and the height at 20.
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  return std::uint64_t{be32(16)} * be32(20) * 4;
}

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  ReadState state;
  state.data = bytes.data();
  state.left = bytes.size();
  state.limit = limit;
  const std::string too_large =
      format("the picture is too large to decode (over {} MiB)", limit / (1024 * 1024));
  std::strncpy(state.too_large, too_large.c_str(), sizeof state.too_large - 1);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
    return fail("the image format could not be determined");
  // A size equal to the limit passes: 512 × 512 pixels take exactly 1 MiB. When no size is found
  // here, decode makes the same check.
  if (auto size = announced_bytes(bytes); size && *size > limit) return fail(too_large);
  RgbaImage image;
  std::vector<png_bytep> rows;
  if (!decode(state, image, rows)) return fail(std::string(state.error));
  return image;
}

}  // namespace tr::capture
