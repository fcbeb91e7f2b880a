// The one-page PDF: the picture, laid over white, as one deflated DeviceRGB image filling a
// page sized from the display scale (0.75 points a device-independent pixel, at most 14400
// points a side). The file is built in memory, byte by byte. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::capture {

// The page's width and height in points for a picture of this size at this display scale (a
// scale that is not a positive finite number counts as 1).
std::pair<float, float> pdf_page_size(std::uint32_t width, std::uint32_t height, float scale);

// The dictionary, "\nstream\n", the data, "\nendstream".
std::string write_pdf_stream(std::string_view dictionary, std::string_view data);

// The PDF with its image data deflated at this zlib level (0..9). Fails with "Invalid buffer
// length" for pixels of the wrong size, and when the image cannot be compressed: no PDF with an
// empty picture is ever made.
Result<std::vector<std::uint8_t>> pdf_bytes(const RgbaImage& image, int zlib_level, float scale);

}  // namespace tr::capture
