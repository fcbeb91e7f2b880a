/*
 * Both pickers list the displays anew on each call, pass that list to the platform's buffer
 * keeping, choose one entry and hand it to grab_display, which takes the picture. The chosen
 * display's result is final: if its grab fails, that error goes back and no other display is
 * tried. This code keeps nothing between calls.
 */
#include "capture/display_grab.h"

#include <cmath>

namespace tr::capture {

CaptureResult<DisplayGrab> grab_display(const platform::DisplayInfo& display) {
  auto grab = platform::grab_screen(display.bounds);
  if (!grab) return tl::unexpected(CaptureError::screen_capture(grab.error()));
  DisplayGrab out;
  out.image = std::move(grab->image);
  out.bounds = display.bounds;
  const auto scale = static_cast<float>(display.scale);
  // Tested after the narrowing to float, so a positive double such as 1e-40, subnormal as a float,
  // also becomes 1.0, as do zero and NaN.
  out.scale = std::isnormal(scale) && scale > 0.0f ? scale : 1.0f;
  out.capture_ms = grab->capture_ms;
  return out;
}

std::optional<std::size_t> display_containing(const std::vector<platform::DisplayInfo>& displays,
                                              ScreenPoint point) {
  const auto [x, y] = point;
  for (std::size_t i = 0; i < displays.size(); ++i)
    if (displays[i].bounds.contains(x, y)) return i;
  return std::nullopt;
}

CaptureResult<DisplayGrab> monitor_under_pointer(std::optional<ScreenPoint> point) {
  auto displays = platform::list_displays();
  if (!displays) return tl::unexpected(CaptureError::no_display());
  platform::keep_grab_buffers_for(*displays);
  if (point) {
    // A point in a gap between displays finds no index and falls through to the primary display,
    // just as a missing point does.
    if (auto at = display_containing(*displays, *point)) return grab_display((*displays)[*at]);
  }
  for (const auto& d : *displays)
    if (d.primary) return grab_display(d);
  return tl::unexpected(CaptureError::no_display());
}

CaptureResult<DisplayGrab> monitor_at_origin(std::int32_t x, std::int32_t y) {
  auto displays = platform::list_displays();
  if (!displays) return tl::unexpected(CaptureError::screen_capture(displays.error()));
  platform::keep_grab_buffers_for(*displays);
  for (const auto& d : *displays)
    if (d.bounds.x == x && d.bounds.y == y) return grab_display(d);
  return tl::unexpected(CaptureError::no_display());
}

}  // namespace tr::capture
