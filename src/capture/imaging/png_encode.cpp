// libpng reports errors by longjmp, so the calls that may fail run in one function that owns no
// C++ object, and the writer's exceptions are caught before they could reach libpng.
#include "capture/imaging/png_encode.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <string>

namespace tr::capture {

namespace {

struct PngJob {
  const PngWriter* write = nullptr;
  bool write_failed = false;
  char message[256] = {};
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::strncpy(job->message, message ? message : "unknown PNG error", sizeof job->message - 1);
  png_longjmp(png, 1);
}

extern "C" void on_png_warning(png_structp, png_const_charp) {}

extern "C" void on_png_write(png_structp png, png_bytep data, size_t size) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  bool ok = false;
  try {
    ok = (*job->write)(std::span<const std::uint8_t>(data, size));
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    job->write_failed = true;
    png_error(png, "the PNG could not be written");
  }
}

extern "C" void on_png_flush(png_structp) {}

struct WriteStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// What one encoding writes: the rows and, for indexed pictures, the palette chunks.
struct PngLayout {
  const std::uint8_t* rows = nullptr;
  std::uint32_t width = 0, height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  std::size_t bytes_per_pixel = 4;
  const png_color* plte = nullptr;
  int plte_count = 0;
  const png_byte* trns = nullptr;
  int trns_count = 0;
};

// Every libpng call that may fail; answers false after an error.
bool encode_rows(png_structp png, png_infop info, const PngLayout& layout,
                 PngCompression compression) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, layout.width, layout.height, 8, layout.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.plte) png_set_PLTE(png, info, layout.plte, layout.plte_count);
  if (layout.trns) png_set_tRNS(png, info, layout.trns, layout.trns_count, nullptr);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  switch (compression) {
    case PngCompression::Fastest:
      png_set_compression_level(png, Z_BEST_SPEED);
      png_set_compression_strategy(png, Z_RLE);
      break;
    case PngCompression::Level6: png_set_compression_level(png, 6); break;
    case PngCompression::Level9: png_set_compression_level(png, 9); break;
  }
  png_set_compression_buffer_size(png, 1u << 20);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(layout.width) * layout.bytes_per_pixel;
  for (std::uint32_t y = 0; y < layout.height; ++y) png_write_row(png, layout.rows + stride * y);
  png_write_end(png, nullptr);
  return true;
}

Status write_layout(const PngLayout& layout, PngCompression compression, const PngWriter& write) {
  PngJob job;
  job.write = &write;
  WriteStruct s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_png_error, on_png_warning);
  if (!s.png) return fail("the PNG encoder could not start");
  s.info = png_create_info_struct(s.png);
  if (!s.info) return fail("the PNG encoder could not start");
  png_set_write_fn(s.png, &job, on_png_write, on_png_flush);
  if (!encode_rows(s.png, s.info, layout, compression)) {
    if (job.write_failed) return fail("the PNG could not be written");
    return fail(std::string(job.message));
  }
  return {};
}

Result<std::vector<std::uint8_t>> layout_to_memory(const PngLayout& layout,
                                                   PngCompression compression,
                                                   std::size_t expected_size) {
  std::vector<std::uint8_t> out;
  out.reserve(expected_size);
  auto written = write_layout(layout, compression, [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  });
  if (!written) return fail(written.error());
  return out;
}

}  // namespace

Status write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 PngCompression compression, const PngWriter& write) {
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4u) return fail("Invalid buffer length");
  PngLayout layout;
  layout.rows = rgba.data();
  layout.width = width;
  layout.height = height;
  return write_layout(layout, compression, write);
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, PngCompression compression) {
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4u)
    return fail("Invalid buffer length");
  PngLayout layout;
  layout.rows = image.pixels.data();
  layout.width = image.width;
  layout.height = image.height;
  return layout_to_memory(layout, compression, image.pixels.size() / 4u + 1024u);
}

Result<std::vector<std::uint8_t>> write_palette_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const PaletteEntry> palette,
                                                    std::span<const std::uint8_t> indices) {
  if (palette.empty() || palette.size() > 256) return fail("the palette must have 1 to 256 colours");
  if (indices.size() != static_cast<std::size_t>(width) * height) return fail("Invalid buffer length");
  if (!indices.empty() && *std::max_element(indices.begin(), indices.end()) >= palette.size())
    return fail("a pixel names no colour of the palette");
  std::array<png_color, 256> plte{};
  std::array<png_byte, 256> trns{};
  bool translucent = false;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    plte[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
    trns[i] = palette[i].a;
    translucent = translucent || palette[i].a != 255;
  }
  PngLayout layout;
  layout.rows = indices.data();
  layout.width = width;
  layout.height = height;
  layout.colour_type = PNG_COLOR_TYPE_PALETTE;
  layout.bytes_per_pixel = 1;
  layout.plte = plte.data();
  layout.plte_count = static_cast<int>(palette.size());
  if (translucent) {
    layout.trns = trns.data();
    layout.trns_count = static_cast<int>(palette.size());
  }
  return layout_to_memory(layout, PngCompression::Level9, indices.size() / 4u + 2048u);
}

}  // namespace tr::capture
