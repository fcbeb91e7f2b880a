// The fast reduction of a picture: each new pixel is the coverage-weighted mean of the old
// pixels under it (a box filter with fractional edges). Pure function; any thread.
#pragma once

#include <cstdint>

#include "base/rgba_image.h"

namespace tr::capture {

// The picture at width × height (each at least 1); meant for reductions, where every old pixel
// counts by the share of it that a new pixel covers. An empty or malformed picture answers an
// empty picture of that size.
RgbaImage reduce_area_average(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace tr::capture
