// Where our own windows were put, in physical pixels. The shell places windows but does not
// read their geometry back, so every placement made through these helpers is remembered per
// window until the window goes. Main thread.
#pragma once

#include <cstdint>
#include <optional>

#include "base/geometry.h"
#include "shell/window.h"

namespace tr::capture {

struct WindowGeometry {
  ScreenRect rect;              // outer position and size, physical pixels
  std::optional<double> scale;  // of the window's display, when the placer knew it
};

// Moves and sizes the window to the rectangle (physical pixels) and remembers it.
void set_window_geometry(shell::Window& window, const WindowGeometry& geometry);

// The last geometry set for the window, or none.
std::optional<WindowGeometry> window_geometry(const shell::Window& window);

// The scale factor of the display whose rectangle holds the point; 1.0 when none does or the
// displays can't be listed.
double scale_at(std::int32_t x, std::int32_t y);

}  // namespace tr::capture
