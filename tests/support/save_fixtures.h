// Pictures made at test time for the encoder and saving tests, and readers that decode what the
// encoders wrote (JPEG through libjpeg, WebP through libwebp, PNG chunks by hand). Test thread.
#pragma once

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/rgba_image.h"

namespace tr::test {

inline RgbaImage blank_picture(std::uint32_t w, std::uint32_t h,
                                        std::array<std::uint8_t, 4> colour = {255, 255, 255, 255}) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<std::size_t>(w) * h * 4u);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    std::memcpy(&image.pixels[i], colour.data(), 4);
  return image;
}

inline void put(RgbaImage& image, std::uint32_t x, std::uint32_t y,
                std::array<std::uint8_t, 4> colour) {
  std::memcpy(&image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4u], colour.data(), 4);
}

// Exactly `colours` distinct opaque values (colours ≤ width × height), each first seen in order.
inline RgbaImage picture_with_colours(std::uint32_t w, std::uint32_t h, std::uint32_t colours) {
  auto image = blank_picture(w, h);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const std::uint32_t c = i % colours;
    put(image, i % w, i / w,
        {static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>(c >> 8), 7, 255});
  }
  return image;
}

// A screenshot-like user interface: a title bar, panels, lines of "text" (short dark runs with
// grey edges, as anti-aliased glyphs have) and a few icons. A few dozen colours; compresses well.
inline RgbaImage ui_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
  auto image = blank_picture(w, h, {246, 246, 248, 255});
  std::mt19937 random(seed);
  for (std::uint32_t y = 0; y < std::min<std::uint32_t>(h, 32); ++y)
    for (std::uint32_t x = 0; x < w; ++x) put(image, x, y, {40, 44, 52, 255});
  const std::uint32_t side = w / 5;
  for (std::uint32_t y = 32; y < h; ++y)
    for (std::uint32_t x = 0; x < side; ++x) put(image, x, y, {232, 234, 238, 255});
  const std::array<std::uint8_t, 4> ink[] = {{30, 30, 30, 255}, {90, 90, 96, 255},
                                             {160, 160, 168, 255}, {20, 90, 200, 255}};
  for (std::uint32_t line = 40; line + 12 < h; line += 18) {
    std::uint32_t x = (line / 18) % 2 ? side + 12 : 8;
    const std::uint32_t end = x < side ? side - 8 : (w > 12 ? w - 12 : 0);
    while (x + 10 < end) {
      const std::uint32_t word = 3 + random() % 9;
      for (std::uint32_t k = 0; k < word && x + 7 < end; ++k, x += 7) {
        const auto glyph = random();
        for (std::uint32_t gy = 0; gy < 10; ++gy)
          for (std::uint32_t gx = 0; gx < 6; ++gx)
            if ((glyph >> ((gy * 6 + gx) % 31)) & 1)
              put(image, x + gx, line + gy, ink[(gx == 0 || gy == 9) ? 2 : (line / 18) % 7 == 3 ? 3 : 0]);
      }
      x += 7;
    }
  }
  return image;
}

// A photo-like picture: smooth colour fields with fine noise, tens of thousands of colours;
// compresses poorly losslessly.
inline RgbaImage photo_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 7) {
  RgbaImage image = blank_picture(w, h);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
      auto channel = [&](double base) {
        return static_cast<std::uint8_t>(std::clamp<int>(static_cast<int>(base) + noise(random), 0, 255));
      };
      put(image, x, y,
          {channel(128 + 100 * std::sin(6.0 * u + 2.0 * v)), channel(128 + 90 * std::cos(5.0 * v - 3.0 * u)),
           channel(60 + 150 * u * v), 255});
    }
  return image;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA for WebP, RGB for JPEG
};

inline std::optional<Decoded> decode_webp(const std::vector<std::uint8_t>& bytes) {
  int w = 0, h = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
  if (!rgba) return std::nullopt;
  Decoded out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
              std::vector<std::uint8_t>(rgba, rgba + static_cast<std::size_t>(w) * h * 4)};
  WebPFree(rgba);
  return out;
}

// The JPEG's pixels as RGB, and whether it is a baseline (SOF0) file.
struct DecodedJpeg : Decoded {
  bool baseline = false;
};

struct JpegTestError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's error exit must not return; it jumps back to read_jpeg, which owns no C++ object.
inline bool read_jpeg(jpeg_decompress_struct* cinfo, JpegTestError* error,
                      const std::vector<std::uint8_t>& bytes, DecodedJpeg* out) {
  if (setjmp(error->jump)) return false;
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  out->width = cinfo->output_width;
  out->height = cinfo->output_height;
  out->baseline = !cinfo->progressive_mode && !cinfo->arith_code && cinfo->data_precision == 8;
  out->pixels.resize(static_cast<std::size_t>(out->width) * out->height * 3);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(cinfo->output_scanline) * out->width * 3;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

inline std::optional<DecodedJpeg> decode_jpeg(const std::vector<std::uint8_t>& bytes) {
  jpeg_decompress_struct cinfo{};
  JpegTestError error{};
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = [](j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegTestError*>(c->err)->jump, 1);
  };
  jpeg_create_decompress(&cinfo);
  DecodedJpeg out;
  const bool ok = read_jpeg(&cinfo, &error, bytes, &out);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return std::nullopt;
  return out;
}

// The chunks of a PNG file in order: type and data.
struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

inline std::vector<PngChunk> png_chunks(const std::vector<std::uint8_t>& png) {
  std::vector<PngChunk> out;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (at + 12 + length > png.size()) break;
    out.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                   std::vector<std::uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return out;
}

// The colour type byte of the IHDR chunk (3 indexed, 6 RGBA), or -1.
inline int png_colour_type(const std::vector<std::uint8_t>& png) {
  auto chunks = png_chunks(png);
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != 13) return -1;
  return chunks[0].data[9];
}

inline const PngChunk* find_chunk(const std::vector<PngChunk>& chunks, const std::string& type) {
  for (const auto& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

}  // namespace tr::test
