// Cutting a region out of a frozen frame, and the pixel density a capture leaves the program at.
// Any thread; locks are taken one at a time and held only for the lookup.
#pragma once

#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/result.h"
#include "base/rgba_image.h"
#include "capture/captured_frame.h"
#include "editor/editor_session.h"
#include "shell/region.h"

namespace tr::capture {

// The region clamped to a frame of width × height (both above 0): never empty, never outside;
// a region starting past an edge gives the last column or row.
shell::Region clamp_region(const shell::Region& region, std::uint32_t width, std::uint32_t height);

// A copy of the region of the frame stored under `label`, as RGBA. Fails with the Expired sentence when
// there is none, the EmptyPicture sentence for a frame of size 0, and the poisoned-lock text
// when the frames lock is broken.
Result<RgbaImage> grab_region(Guarded<FrameMap>& frames, const std::string& label,
                              const shell::Region& region);

// The scale to record with a capture from the window `label`: 1.0 when `save_at_1x` is on (pass
// false when the settings cannot be read), else the frame's scale, else the editor session's,
// else 1.0. A broken lock only skips its rule.
float capture_scale(bool save_at_1x, Guarded<FrameMap>& frames,
                    Guarded<std::optional<editor::EditorSession>>& editor, const std::string& label);

// The picture to deliver: unchanged unless `save_at_1x` is on, then reduced by the scale of the
// frame stored under `label` (1.0, so unchanged, when there is none or its lock is broken).
RgbaImage scale_to_1x(bool save_at_1x, Guarded<FrameMap>& frames, const std::string& label,
                      RgbaImage image);

}  // namespace tr::capture
