// The tray icon's picture, stored in the program. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace tr::app {

inline constexpr std::uint32_t kTrayIconSize = 44;

// 44 × 44 RGBA pixels (7,744 bytes), straight alpha, rows top to bottom: a lime rounded square
// with dark viewfinder corners and a centre dot.
const std::array<std::uint8_t, kTrayIconSize * kTrayIconSize * 4>& tray_icon_rgba();

}  // namespace tr::app
