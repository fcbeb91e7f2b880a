// Freezing one display: the platform grab of its whole picture, chosen by the point under the
// pointer or by the display's origin. Any thread; touches no state; failures are CaptureErrors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "capture/captured_frame.h"
#include "capture/imaging/capture_error.h"
#include "platform/screen.h"

namespace tr::capture {

using ScreenPoint = std::pair<std::int32_t, std::int32_t>;

// The whole display's picture, its bounds, its scale (1.0 unless a positive normal float) and
// how long the platform's capture call took. A failed grab is ScreenCapture with its text.
CaptureResult<DisplayGrab> grab_display(const platform::DisplayInfo& display);

// The display that holds the point, else the first primary display; NoDisplay when the displays
// cannot be listed or none of these exists. The grabs' kept buffers follow the displays listed.
CaptureResult<DisplayGrab> monitor_under_pointer(std::optional<ScreenPoint> point);

// The first display whose top-left corner is (x, y); NoDisplay when none is, ScreenCapture when
// the displays cannot be listed.
CaptureResult<DisplayGrab> monitor_at_origin(std::int32_t x, std::int32_t y);

// The index of the first display whose bounds hold the point (right and bottom edges excluded).
std::optional<std::size_t> display_containing(const std::vector<platform::DisplayInfo>& displays,
                                              ScreenPoint point);

}  // namespace tr::capture
