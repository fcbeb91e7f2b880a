// The toast window: where it goes on a display, how it is built and rebuilt, and how it grows
// to its card. Window work runs on the main thread; show_toast may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "platform/screen.h"
#include "shell/app.h"

namespace tr::delivery {

inline constexpr const char* kToastLabel = "toast";
inline constexpr double kToastWidth = 414;   // logical pixels
inline constexpr double kToastHeight = 132;  // logical pixels, also the least height

// A display area in physical pixels of the virtual screen, with the display's scale factor.
struct ToastArea {
  ScreenRect rect;
  double scale = 1.0;
};

// The toast's top-left corner in physical pixels: 12 logical pixels in from the area's
// bottom-right corner, for the 414 × 132 window.
struct ToastSpot {
  double x = 0, y = 0;
};
ToastSpot toast_spot(const ToastArea& area);

// The area a display offers the toast: its work area when that has a width and a height,
// else its whole rectangle.
ToastArea toast_area_of(const platform::DisplayInfo& display);

// The display under the pointer, else the primary one, else none.
std::optional<platform::DisplayInfo> toast_display_area(shell::App& app);

// Shows the page in a fresh toast window on the area: built at once when there is no toast,
// else rebuilt on the thread "toast" once the old window is gone (one rebuild at a time).
void show_toast(shell::App& app, const std::string& page, const ToastArea& area);

// Main thread: builds the toast window at the physical point; a failure is logged and resets
// the toast state.
void build_toast_window(shell::App& app, const std::string& page, double x, double y,
                        double scale);

// The window's new physical height for a card `css_height` tall on a display of `scale`:
// round(clamp(scale, 0.5, 8) × clamp(css_height, 132, 264)); a height that is no number counts
// as 132.
std::uint32_t fit_toast_target(double scale, double css_height);

// Main thread: lets the toast grow upwards to the card's height, never shrinking it.
void fit_toast(shell::App& app, double css_height);

}  // namespace tr::delivery
