/*
 * encode_capture picks one encoder by format and returns its result, bytes or failure, as it
 * stands. The compression setting means something different to each: an encoder choice for PNG, a
 * quality for JPEG, a zlib-style level for PDF and nothing for WebP, which ignores it.
 */
#include "capture/imaging/encode_capture.h"

#include "capture/imaging/exact_palette.h"
#include "capture/imaging/jpeg_encode.h"
#include "capture/imaging/pdf_encode.h"
#include "capture/imaging/png_encode.h"
#include "capture/imaging/webp_encode.h"

namespace tr::capture {

using settings::Compression;
using settings::SaveFormat;

int jpeg_quality(Compression compression) {
  switch (compression) {
    case Compression::Low: return 95;
    case Compression::Medium: return 88;
    case Compression::High: return 72;
  }
  return 88;
}

Result<std::vector<std::uint8_t>> png_high(const RgbaImage& image) {
  if (auto indexed = exact_palette(image)) {
    auto png = write_palette_png(image.width, image.height, indexed->palette, indexed->indices);
    // A failure of the palette writer is dropped, so the caller only ever sees an error from the
    // RGBA encoder below.
    if (png) return png;
  }
  return encode_png(image, PngCompression::Level9);
}

Result<std::vector<std::uint8_t>> encode_capture(const RgbaImage& image, SaveFormat format,
                                                 Compression compression, float scale) {
  switch (format) {
    case SaveFormat::Png:
      switch (compression) {
        case Compression::Low: return encode_png(image, PngCompression::Fastest);
        case Compression::Medium: return encode_png(image, PngCompression::Level6);
        case Compression::High: return png_high(image);
      }
      // A compression outside the enum ends in the failure at the bottom, whereas for JPEG it
      // would get quality 88.
      break;
    case SaveFormat::Jpeg: return jpeg_bytes(image, jpeg_quality(compression));
    case SaveFormat::Webp: return webp_lossless(image);
    case SaveFormat::Pdf: {
      const int level = compression == Compression::Low ? 1 : compression == Compression::Medium ? 6 : 9;
      return pdf_bytes(image, level, scale);
    }
  }
  return fail("unknown save format");
}

}  // namespace tr::capture
