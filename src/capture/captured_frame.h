// The frozen picture of one display and the grab that produced it. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/geometry.h"
#include "base/screen_frame.h"

namespace tr::capture {

// One frozen display: its picture in the server's layout, shared (copies of a ScreenFrame share
// the pixels) so that a frame can be handed out (to a page, a window backdrop, a snap search)
// without copying it under a lock, and never written once stored; empty in a frame that has none.
struct CapturedFrame {
  ScreenFrame image;
  ScreenRect bounds;  // the display's, in physical pixels of the virtual screen
  float scale = 1.0f;  // physical pixels per logical pixel
};

// The frozen frames of a capture, keyed by the label of the overlay window that shows them.
using FrameMap = std::map<std::string, CapturedFrame>;

// What grabbing a display answers: its picture (still private, so the pointer can be drawn into
// it), where it came from, and how long the platform's capture call took.
struct DisplayGrab {
  ScreenFrame image;
  ScreenRect bounds;
  float scale = 1.0f;
  std::uint64_t capture_ms = 0;

  // The frozen frame of this grab; the picture moves into it.
  CapturedFrame into_frame() && {
    CapturedFrame frame;
    frame.image = std::move(image);
    frame.bounds = bounds;
    frame.scale = scale;
    return frame;
  }
};

}  // namespace tr::capture
