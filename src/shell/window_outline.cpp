/*
 * Turns a rounded rectangle, inset from the window's edges, into runs of whole pixels. Each row's
 * first and last pixel follow from the corner arc at the row's centre, and a row with the same
 * extent as the one above only makes that band taller.
 */
#include "shell/window_outline.h"

#include <algorithm>
#include <cmath>

namespace tr::shell {

std::vector<OutlineBand> outline_bands(int width, int height, const WindowOutline& outline) {
  std::vector<OutlineBand> bands;
  const double inset = std::isfinite(outline.inset) ? std::max(outline.inset, 0.0) : 0.0;
  const double left = inset, right = width - inset, top = inset, bottom = height - inset;
  // An inset of half the width or height, or more, leaves no pixels; past this point limit is
  // positive.
  if (!(right > left && bottom > top)) return bands;
  const double limit = std::min(right - left, bottom - top) / 2;
  const double radius =
      std::isfinite(outline.radius) ? std::clamp(outline.radius, 0.0, limit) : limit;
  // A pixel belongs when its centre does; rows and columns are numbered by their pixels.
  const int first_row = std::max(0, static_cast<int>(std::ceil(top - 0.5)));
  const int last_row = std::min(height - 1, static_cast<int>(std::floor(bottom - 0.5)));
  for (int y = first_row; y <= last_row; ++y) {
    const double centre = y + 0.5;
    // How far the corner's arc sits in from the sides on this row.
    const double from_edge = std::max({top + radius - centre, centre - (bottom - radius), 0.0});
    // With radius 8 and inset 0, row 0 has its centre 7.5 from the arc's centre, so in is 8 -
    // sqrt(7.75), about 5.2, and x0 becomes 5.
    const double in = radius - std::sqrt(std::max(radius * radius - from_edge * from_edge, 0.0));
    const int x0 = std::max(0, static_cast<int>(std::ceil(left + in - 0.5)));
    const int x1 = std::min(width - 1, static_cast<int>(std::floor(right - in - 0.5)));
    if (x1 < x0) continue;
    if (!bands.empty()) {
      OutlineBand& last = bands.back();
      if (last.x == x0 && last.width == x1 - x0 + 1 && last.y + last.height == y) {
        ++last.height;
        continue;
      }
    }
    bands.push_back({x0, y, x1 - x0 + 1, 1});
  }
  return bands;
}

}  // namespace tr::shell
