// Reading PNG bytes back into a picture with libpng: every colour type and bit depth comes out
// as 8-bit RGBA, under a limit on the memory the decoded picture may take. Any thread; failures
// are the decoder's own texts.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::capture {

// The picture the bytes hold, as 8-bit RGBA. Fails with the decoder's error text, with "the
// image format could not be determined" for bytes that are not a PNG, and with "the picture is
// too large to decode (over {limit in MiB} MiB)" when width × height × 4 exceeds `limit`.
// There is no separate limit on width or height.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t limit);

}  // namespace tr::capture
