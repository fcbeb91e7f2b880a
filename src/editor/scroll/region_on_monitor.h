// Turning a region selected on an overlay into an area of its display. Any thread; the frames'
// lock is held only for the lookup.
#pragma once

#include <string>

#include "base/guarded.h"
#include "base/result.h"
#include "capture/captured_frame.h"
#include "editor/scroll/hud_labels.h"
#include "shell/app.h"
#include "shell/region.h"

namespace tr::editor::scroll {

// The region (pixels of the frozen image) as an area of the display the frame was taken of:
// scaled by display width ÷ image width, each value rounded (halves away from zero) and held
// inside the display, a size of 0 taken as 1. Fails with the empty-picture sentence for a
// display of no size.
Result<DisplayArea> area_of_frame(const capture::CapturedFrame& frame, const shell::Region& region);

// The same for the frame stored under the overlay window's label. Fails with the expired-capture
// sentence when there is none, and the poisoned-lock text when the frames' lock is broken.
Result<DisplayArea> region_on_monitor(Guarded<capture::FrameMap>& frames, const std::string& label,
                                      const shell::Region& region);
Result<DisplayArea> region_on_monitor(shell::App& app, const std::string& label,
                                      const shell::Region& region);

}  // namespace tr::editor::scroll
