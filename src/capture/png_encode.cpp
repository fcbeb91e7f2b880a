// libpng reports errors by longjmp, so the calls that may fail run in one function that owns no
// C++ object, and the writer's exceptions are caught before they could reach libpng.
#include "capture/png_encode.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace tr::capture {

namespace {

// Shared by the callbacks: libpng gets its address both as error pointer and as I/O pointer, so it
// must outlive the write struct.
struct PngJob {
  const PngWriter* write = nullptr;
  // Tells a refusal by the writer from an error of libpng's own, since both end in on_png_error.
  bool write_failed = false;
  char message[256] = {};
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  // Copies at most 255 characters; the array starts zeroed, so the text stays terminated even when
  // cut.
  std::strncpy(job->message, message ? message : "unknown PNG error", sizeof job->message - 1);
  // An error handler must not return to libpng; this jumps back to the setjmp in encode_rows.
  png_longjmp(png, 1);
}

// An empty handler drops warnings, which libpng would otherwise print to stderr.
extern "C" void on_png_warning(png_structp, png_const_charp) {}

extern "C" void on_png_write(png_structp png, png_bytep data, size_t size) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  bool ok = false;
  try {
    // A false answer and an exception are treated alike, as a refusal.
    ok = (*job->write)(std::span<const std::uint8_t>(data, size));
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // Set before png_error, which does not return.
    job->write_failed = true;
    png_error(png, "the PNG could not be written");
  }
}

// Given explicitly because libpng's default flush would treat the I/O pointer as a FILE.
extern "C" void on_png_flush(png_structp) {}

// Frees the libpng structs on every return path of write_png, including the one where the info
// struct could not be created.
struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Every libpng call that may fail; answers false after an error.
bool encode_rows(png_structp png, png_infop info, const std::uint8_t* rgba, std::uint32_t width,
                 std::uint32_t height, PngCompression compression) {
  // Answers 0 when first set and non-zero after a jump from on_png_error, so it has to come before
  // the first call that may fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  switch (compression) {
    case PngCompression::Fastest:
      png_set_compression_level(png, Z_BEST_SPEED);
      // Run-length matching only looks at the preceding byte, trading size for speed.
      png_set_compression_strategy(png, Z_RLE);
      break;
    case PngCompression::Level6: png_set_compression_level(png, 6); break;
    case PngCompression::Level9: png_set_compression_level(png, 9); break;
  }
  // Compressed data is gathered in pieces of up to 1 MiB, so the writer is called less often.
  png_set_compression_buffer_size(png, 1u << 20);
  png_write_info(png, info);
  // Widened before multiplying, so row offsets are not computed in 32 bits. A width of 1920 gives
  // 7680 bytes per row.
  const std::size_t stride = static_cast<std::size_t>(width) * 4u;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + stride * y);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Status write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 PngCompression compression, const PngWriter& write) {
  // Checked first because encode_rows reads rows through a bare pointer. A picture of size 0 with
  // no bytes passes here and is refused by libpng's header check.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4u) return fail("Invalid buffer length");
  // Declared before the write struct, so it is destroyed after it.
  PngJob job;
  job.write = &write;
  WriteStruct s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_png_error, on_png_warning);
  if (!s.png) return fail("the PNG encoder could not start");
  s.info = png_create_info_struct(s.png);
  if (!s.info) return fail("the PNG encoder could not start");
  png_set_write_fn(s.png, &job, on_png_write, on_png_flush);
  if (!encode_rows(s.png, s.info, rgba.data(), width, height, compression)) {
    if (job.write_failed) return fail("the PNG could not be written");
    return fail(std::string(job.message));
  }
  return {};
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, PngCompression compression) {
  std::vector<std::uint8_t> out;
  // A first guess to save reallocations, not a limit: 40000 bytes of pixels reserve 11024.
  out.reserve(image.pixels.size() / 4u + 1024u);
  auto written = write_png(image.pixels, image.width, image.height, compression,
                           [&out](std::span<const std::uint8_t> bytes) {
                             out.insert(out.end(), bytes.begin(), bytes.end());
                             return true;
                           });
  if (!written) return fail(written.error());
  return out;
}

}  // namespace tr::capture
