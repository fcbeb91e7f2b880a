/*
 * Narrows windows down to those worth offering: one function matches application names against a
 * fixed table, the other cuts a frame to its part on one display. Neither keeps state.
 */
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

std::optional<WindowEntry> place_on_display(const ScreenRect& frame, const ScreenRect& display) {
  constexpr auto kSmallest = static_cast<std::uint32_t>(kSmallestWindowSide);
  const auto part = intersection(frame, display);
  if (!part || part->width < kSmallest || part->height < kSmallest) return std::nullopt;
  WindowEntry entry;
  // Subtracts in 64 bits so the step itself can't overflow: a part at x = -1900 on a display at
  // -1920 gives 20.
  entry.rect = {static_cast<std::int32_t>(std::int64_t{part->x} - display.x),
                static_cast<std::int32_t>(std::int64_t{part->y} - display.y), part->width,
                part->height};
  return entry;
}

}  // namespace tr::platform
