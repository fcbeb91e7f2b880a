/*
 * Converts a selection from image pixels to display pixels and clamps it to the display. The
 * overload taking the app finds the frame map, the one taking the map copies the frame out under
 * the lock, and area_of_frame does the arithmetic after the lock is released.
 */
#include "editor/scroll/region_on_monitor.h"

#include <algorithm>
#include <cmath>

#include "capture/capture_state.h"
#include "capture/imaging/capture_error.h"

namespace tr::editor::scroll {

namespace {

// round(v) held to 0 … 4294967295 (std::round rounds halves away from zero).
std::uint32_t rounded(double v) {
  const double r = std::round(v);
  // Written as a negation so that NaN also ends up as 0; casting NaN or a value out of range would
  // be undefined.
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(r);
}

}  // namespace

Result<DisplayArea> area_of_frame(const capture::CapturedFrame& frame, const shell::Region& r) {
  const std::uint32_t width = frame.bounds.width, height = frame.bounds.height;
  // Has to come before the clamps below, where width - 1 would wrap for a width of 0.
  if (width == 0 || height == 0)
    return fail(capture::capture_error_message(capture::CaptureError::empty_picture()));
  // The widths alone set the ratio, which then serves both directions.
  const double ratio =
      static_cast<double>(width) / std::max<double>(1.0, static_cast<double>(frame.image.width()));
  DisplayArea a;
  a.origin_x = frame.bounds.x;
  a.origin_y = frame.bounds.y;
  a.display_width = width;
  a.display_height = height;
  a.x = std::min(rounded(r.x * ratio), width - 1);
  a.y = std::min(rounded(r.y * ratio), height - 1);
  const std::uint32_t w = rounded(r.w * ratio), h = rounded(r.h * ratio);
  // The corner was clamped first, so at least 1 pixel remains. For a 960-wide image of a 1920-wide
  // display the ratio is 2: x 950.3 becomes 1901, and w 20 becomes 40, then 19.
  a.w = w == 0 ? 1 : std::min(w, width - a.x);
  a.h = h == 0 ? 1 : std::min(h, height - a.y);
  return a;
}

Result<DisplayArea> region_on_monitor(Guarded<capture::FrameMap>& frames, const std::string& label,
                                      const shell::Region& region) {
  capture::CapturedFrame frame;  // shares the stored pixels; only the sizes are read
  {
    auto held = frames.lock();
    if (!held) return fail(held.error());
    const auto found = (*held)->find(label);
    if (found == (*held)->end())
      return fail(capture::capture_error_message(capture::CaptureError::expired()));
    frame = found->second;
  }
  return area_of_frame(frame, region);
}

Result<DisplayArea> region_on_monitor(shell::App& app, const std::string& label,
                                      const shell::Region& region) {
  auto state = capture::capture_state(app);
  if (!state) return fail(capture::capture_error_message(capture::CaptureError::expired()));
  return region_on_monitor(state->frames, label, region);
}

}  // namespace tr::editor::scroll
