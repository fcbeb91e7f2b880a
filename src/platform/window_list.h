// The application windows that show on one display, front to back, with their visible part,
// application name and title, as the overlay's window mode offers them. Any thread (each call
// uses its own server connection); blocking, so callers run it on the blocking pool. It never
// fails: a list that can't be read is logged and answers no windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace tr::platform {

// One window: its part on the display, relative to the display's top-left corner.
struct WindowEntry {
  ScreenRect rect;
  std::string app;    // the application's name, possibly empty
  std::string title;  // possibly empty
  bool operator==(const WindowEntry&) const = default;
};

struct WindowList {
  std::uint32_t display_width = 0, display_height = 0;
  std::vector<WindowEntry> windows;  // front to back
};

// The smallest visible width and height a listed window has on the display.
inline constexpr std::int32_t kSmallestWindowSide = 40;

// Names of system surfaces that are never offered as windows (exact, case-sensitive).
bool is_excluded_app_name(std::string_view name);

// The part of the frame (a window's outer bounds, frame included, in physical pixels of the
// virtual screen) on the display (the rectangle set; app and title empty), or nothing when it is
// narrower or lower than 40 pixels there, which includes frames on another display.
std::optional<WindowEntry> place_on_display(const ScreenRect& frame, const ScreenRect& display);

// The windows of other processes that show on the display, neither minimised nor smaller than
// 40 × 40 pixels on it, front to back; and the display's size.
WindowList list_top_windows(const ScreenRect& display);

}  // namespace tr::platform
