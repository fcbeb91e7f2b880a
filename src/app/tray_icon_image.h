// The program's picture: the tray icon, and the same drawing at the sizes windows carry.
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/rgba_image.h"

namespace tr::app {

inline constexpr std::uint32_t kTrayIconSize = 44;

// 44 × 44 RGBA pixels (7,744 bytes), straight alpha, rows top to bottom: a lime rounded square
// with dark viewfinder corners and a centre dot.
const std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>& tray_icon_rgba();

// The same picture drawn afresh at size × size pixels (the tray's own pixels at 44); an empty
// image for size 0.
RgbaImage app_icon_rgba(std::uint32_t size);

// The picture at the sizes a window's icon offers: 16, 32, 48, 64 and 128 pixels, smallest first.
std::vector<RgbaImage> window_icon_images();

}  // namespace tr::app
