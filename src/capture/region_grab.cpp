/*
 * Looks up a frozen frame by window label and either cuts a region from it or uses its scale. Each
 * function copies what it needs while holding the lock and does the pixel work after releasing it,
 * so a large picture does not block other users of the frames.
 */
#include "capture/region_grab.h"

#include <algorithm>

#include "capture/imaging/capture_error.h"
#include "capture/imaging/downscale.h"

namespace tr::capture {

// A size of 0 would wrap in the subtractions, so callers check for it first. In a frame 100 wide,
// x 90 with width 50 becomes width 10, and x 150 becomes column 99 with width 1.
shell::Region clamp_region(const shell::Region& r, std::uint32_t width, std::uint32_t height) {
  shell::Region out;
  out.x = std::min(r.x, width - 1);
  out.y = std::min(r.y, height - 1);
  out.w = r.w == 0 ? 1 : std::min(r.w, width - out.x);
  out.h = r.h == 0 ? 1 : std::min(r.h, height - out.y);
  return out;
}

Result<RgbaImage> grab_region(Guarded<FrameMap>& frames, const std::string& label,
                              const shell::Region& region) {
  ScreenFrame frame;  // shares the stored pixels, which never change
  {
    auto held = frames.lock();
    if (!held) return fail(held.error());
    const auto found = (*held)->find(label);
    if (found == (*held)->end()) return fail(capture_error_message(CaptureError::expired()));
    // This copy keeps the pixels usable after the lock is released, even if the entry is removed
    // meanwhile.
    frame = found->second.image;
  }
  if (frame.empty()) return fail(capture_error_message(CaptureError::empty_picture()));

  // Only the region is turned into RGBA, once the lock is let go.
  const shell::Region r = clamp_region(region, frame.width(), frame.height());
  return frame_to_rgba(frame, r.x, r.y, r.w, r.h);
}

float capture_scale(bool save_at_1x, Guarded<FrameMap>& frames,
                    Guarded<std::optional<editor::EditorSession>>& editor, const std::string& label) {
  if (save_at_1x) return 1.0f;
  if (auto held = frames.lock()) {
    const auto found = (*held)->find(label);
    if (found != (*held)->end()) return found->second.scale;
  }
  // The frames lock has already been released here, so the two locks are never held together.
  if (auto held = editor.lock()) {
    if (**held) return static_cast<float>((**held)->scale);
  }
  return 1.0f;
}

RgbaImage scale_to_1x(bool save_at_1x, Guarded<FrameMap>& frames, const std::string& label,
                      RgbaImage image) {
  if (!save_at_1x) return image;
  float scale = 1.0f;
  if (auto held = frames.lock()) {
    const auto found = (*held)->find(label);
    if (found != (*held)->end()) scale = found->second.scale;
  }
  return downscale_image(std::move(image), scale);
}

}  // namespace tr::capture
