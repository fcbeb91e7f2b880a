// Drawing the arrow pointer into a frozen picture: a black arrow with a white rim, scaled by the
// display's scale and smoothed by 4 × 4 supersampling. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/screen_frame.h"

namespace tr::capture {

struct PointF {
  float x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};

// Draws the pointer with its tip at (x, y) (frame pixels); only the part inside the frame.
void draw_pointer(ScreenFrame& frame, float x, float y, float scale);

// Each point pushed `distance` away from `centre`, then scaled and moved to `position`.
std::vector<PointF> offset_polygon(std::span<const PointF> points, PointF centre, float distance,
                                   float scale, PointF position);

// Fills the polygon (even-odd rule) with the colour (red in bits 0-7, green 8-15, blue 16-23),
// blending each pixel by how many of its 16 samples lie inside. The unused byte is left alone.
void fill_polygon(ScreenFrame& frame, std::span<const PointF> points, std::uint32_t colour);

}  // namespace tr::capture
