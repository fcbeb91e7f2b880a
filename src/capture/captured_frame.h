// The frozen picture of one display and the grab that produced it. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/rgba_image.h"

namespace tr::capture {

// A display's rectangle in physical pixels of the virtual screen.
struct DisplayBounds {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const DisplayBounds&) const = default;
};

// One frozen display: RGBA pixels (width × height × 4 bytes, rows top to bottom), shared so that
// a frame can be handed out (to a page, a window backdrop) without copying it under a lock.
struct CapturedFrame {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  DisplayBounds bounds;
  float scale = 1.0f;  // physical pixels per logical pixel
};

// The frozen frames of a capture, keyed by the label of the overlay window that shows them.
using FrameMap = std::map<std::string, CapturedFrame>;

// What grabbing a display answers: its picture (still private, so the pointer can be drawn into
// it), where it came from, and how long the platform's capture call took.
struct DisplayGrab {
  RgbaImage image;
  DisplayBounds bounds;
  float scale = 1.0f;
  std::uint64_t capture_ms = 0;

  // The frozen frame of this grab; the picture moves into it.
  CapturedFrame into_frame() && {
    CapturedFrame frame;
    frame.width = image.width;
    frame.height = image.height;
    frame.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.pixels));
    frame.bounds = bounds;
    frame.scale = scale;
    return frame;
  }
};

}  // namespace tr::capture
