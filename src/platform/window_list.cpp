#include "platform/window_list.h"

#include <algorithm>
#include <array>

namespace tr::platform {

bool is_excluded_app_name(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kExcluded = {
      "Window Server", "Dock",      "Control Center", "Notification Center", "SystemUIServer",
      "Spotlight",     "WindowManager", "Wallpaper",  "TextInputMenuAgent"};
  return std::find(kExcluded.begin(), kExcluded.end(), name) != kExcluded.end();
}

std::optional<WindowEntry> place_on_display(const FrameBounds& frame, const ScreenRect& display) {
  // 64-bit sums: a display at the far edge of the signed range must not wrap.
  const std::int64_t right_edge = std::int64_t{display.x} + display.width;
  const std::int64_t bottom_edge = std::int64_t{display.y} + display.height;
  const std::int64_t left = std::max<std::int64_t>(frame.left, display.x);
  const std::int64_t top = std::max<std::int64_t>(frame.top, display.y);
  const std::int64_t width = std::min<std::int64_t>(frame.right, right_edge) - left;
  const std::int64_t height = std::min<std::int64_t>(frame.bottom, bottom_edge) - top;
  if (width < kSmallestWindowSide || height < kSmallestWindowSide) return std::nullopt;
  WindowEntry entry;
  entry.x = static_cast<std::int32_t>(left - display.x);
  entry.y = static_cast<std::int32_t>(top - display.y);
  entry.w = static_cast<std::uint32_t>(width);
  entry.h = static_cast<std::uint32_t>(height);
  return entry;
}

}  // namespace tr::platform
