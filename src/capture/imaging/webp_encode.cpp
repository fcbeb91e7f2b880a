/*
 * Encodes an RGBA picture to a WebP file in memory. The input is checked first, then the settings
 * and the libwebp picture are set up, the pixels are imported, and the encoder writes into a
 * growing memory buffer that is finally copied into the result. Each libwebp failure ends the work
 * early with a text for its error code.
 */
#include "capture/imaging/webp_encode.h"

#include <webp/encode.h>

#include <string>

namespace tr::capture {

namespace {

// The same quality WebPEncodeLosslessRGBA uses.
constexpr float kLosslessQuality = 70.0f;

const char* webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while writing the WebP file";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "a WebP encoder parameter is missing";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "the WebP settings are invalid";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large or too small for WebP";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "a WebP partition overflowed";
    case VP8_ENC_ERROR_BAD_WRITE: return "the WebP file could not be written";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the WebP file would be too big";
    case VP8_ENC_ERROR_USER_ABORT: return "the WebP encoding was stopped";
    default: return "the WebP encoder failed";
  }
}

// Owns libwebp's pixel buffer and output buffer, so every return path frees both. The members
// start zeroed, which leaves the destructor only null pointers to free when set-up stops early.
struct Picture {
  WebPPicture pic{};
  WebPMemoryWriter writer{};
  ~Picture() {
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
  }
};

}  // namespace

Result<std::vector<std::uint8_t>> webp_lossless(const RgbaImage& image) {
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4u)
    return fail("Invalid buffer length");
  if (image.width == 0 || image.height == 0 || image.width > kWebpMaxSide ||
      image.height > kWebpMaxSide)
    return fail(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, kLosslessQuality))
    return fail(webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
  // These follow the preset because it fills in the whole configuration and would overwrite them.
  config.lossless = 1;
  config.exact = 1;
  Picture p;
  if (!WebPPictureInit(&p.pic)) return fail(webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
  // Has to be set before the import: otherwise libwebp converts the pixels to YUV, which loses
  // colour.
  p.pic.use_argb = 1;
  p.pic.width = static_cast<int>(image.width);
  p.pic.height = static_cast<int>(image.height);
  WebPMemoryWriterInit(&p.writer);
  p.pic.writer = WebPMemoryWrite;
  p.pic.custom_ptr = &p.writer;
  // The stride is in bytes, so a row of 100 pixels takes 400. A failed import that left no error
  // code is reported as out of memory.
  if (!WebPPictureImportRGBA(&p.pic, image.pixels.data(), static_cast<int>(image.width) * 4))
    return fail(webp_error_text(p.pic.error_code == VP8_ENC_OK ? VP8_ENC_ERROR_OUT_OF_MEMORY
                                                               : p.pic.error_code));
  if (!WebPEncode(&config, &p.pic)) return fail(webp_error_text(p.pic.error_code));
  // Copied out because the writer's buffer is freed when `p` goes out of scope.
  return std::vector<std::uint8_t>(p.writer.mem, p.writer.mem + p.writer.size);
}

}  // namespace tr::capture
