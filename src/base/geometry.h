// Rectangles on the screen, in the two units the program counts in. Plain values; any thread.
//
// Physical pixels are the X server's and the frozen frames' own pixels. Logical pixels are
// physical pixels divided by a display's scale: what window sizes and places are given in. The
// two are kept apart by type, so that one is never taken for the other without a conversion.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>

namespace tr {

// A rectangle in physical pixels: top-left corner and size, the right and bottom edges
// excluded. Where the origin lies (the virtual screen's corner, a display's) is named where the
// rectangle is used.
struct ScreenRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;

  // The first column and the first row past the rectangle, in 64 bits: a rectangle at the far
  // edge of the signed range must not wrap.
  constexpr std::int64_t right() const { return std::int64_t{x} + width; }
  constexpr std::int64_t bottom() const { return std::int64_t{y} + height; }

  constexpr bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && px < right() && py < bottom();
  }

  // Field by field: x, then y, width, height.
  auto operator<=>(const ScreenRect&) const = default;
};

// The part the two rectangles share; none when they don't overlap (rectangles that only touch
// share nothing).
constexpr std::optional<ScreenRect> intersection(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min(a.right(), b.right());
  const std::int64_t bottom = std::min(a.bottom(), b.bottom());
  if (right <= left || bottom <= top) return std::nullopt;
  return ScreenRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                    static_cast<std::uint32_t>(right - left),
                    static_cast<std::uint32_t>(bottom - top)};
}

// A rectangle in logical pixels: top-left corner and size, fractions allowed. Where the origin
// lies is named where the rectangle is used.
struct LogicalRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LogicalRect&) const = default;
};

// The rectangle in logical pixels of a display of `scale` physical pixels per logical pixel:
// every field divided by the scale. The origin stays where it was.
constexpr LogicalRect to_logical(const ScreenRect& r, double scale) {
  return LogicalRect{r.x / scale, r.y / scale, r.width / scale, r.height / scale};
}

}  // namespace tr
