// Rectangles in physical and logical pixels: the points a screen rectangle holds, the part two of
// them share, and the same rectangle in logical pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "base/geometry.h"

namespace tr {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The two units are never taken for one another without a conversion.
static_assert(!std::is_convertible_v<ScreenRect, LogicalRect>);
static_assert(!std::is_convertible_v<LogicalRect, ScreenRect>);

std::string text(const ScreenRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

TEST(ScreenRectContains, HoldsTheLeftAndTopEdgesButNotTheRightAndBottomOnes) {
  struct Case {
    ScreenRect rect;
    std::int32_t x, y;
    bool inside;
  } cases[] = {
      {{0, 0, 1920, 1080}, 0, 0, true},
      {{0, 0, 1920, 1080}, 1919, 1079, true},
      {{0, 0, 1920, 1080}, 1920, 500, false},
      {{0, 0, 1920, 1080}, 500, 1080, false},
      {{0, 0, 1920, 1080}, -1, 0, false},
      // A display left of and above the virtual screen's origin.
      {{-1280, -200, 1280, 1024}, -1280, -200, true},
      {{-1280, -200, 1280, 1024}, -1, 823, true},
      {{-1280, -200, 1280, 1024}, 0, 0, false},
      {{-1280, -200, 1280, 1024}, -1, 824, false},
      // An empty rectangle holds nothing, not even its corner.
      {{10, 10, 0, 5}, 10, 10, false},
      {{10, 10, 5, 0}, 10, 10, false},
      // Edges past the signed range do not wrap round to small numbers.
      {{kMax - 9, 0, 100, 10}, kMax, 5, true},
      {{kMin, kMin, 10, 10}, kMin, kMin, true},
      {{kMin, 0, 0xFFFFFFFFu, 1}, kMax - 1, 0, true},
      {{kMin, 0, 0xFFFFFFFFu, 1}, kMax, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rect.contains(c.x, c.y), c.inside) << text(c.rect) << " at " << c.x << "," << c.y;
}

TEST(ScreenRectIntersection, IsTheSharedPartAndNoneForRectanglesThatOnlyTouch) {
  struct Case {
    ScreenRect a, b;
    std::optional<ScreenRect> shared;
  } cases[] = {
      // A panel along the top of two displays cuts each display to its own part.
      {{0, 0, 1920, 1080}, {0, 32, 3200, 1048}, ScreenRect{0, 32, 1920, 1048}},
      {{1920, 0, 1280, 1024}, {0, 32, 3200, 1048}, ScreenRect{1920, 32, 1280, 992}},
      // One inside the other.
      {{100, 100, 50, 40}, {0, 0, 1920, 1080}, ScreenRect{100, 100, 50, 40}},
      // A window hanging off the left of a display left of the origin.
      {{-1500, 200, 400, 300}, {-1280, 0, 1280, 1024}, ScreenRect{-1280, 200, 180, 300}},
      // Touching at an edge or a corner, apart, or empty: nothing shared.
      {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, std::nullopt},
      {{0, 0, 100, 100}, {100, 100, 10, 10}, std::nullopt},
      {{0, 0, 100, 100}, {0, 500, 100, 100}, std::nullopt},
      {{0, 0, 100, 100}, {10, 10, 0, 50}, std::nullopt},
      // Far edges do not wrap.
      {{kMax - 9, 0, 100, 10}, {kMax - 4, 5, 50, 50}, ScreenRect{kMax - 4, 5, 50, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intersection(c.a, c.b), c.shared) << text(c.a) << " and " << text(c.b);
    EXPECT_EQ(intersection(c.b, c.a), c.shared) << text(c.b) << " and " << text(c.a);
  }
}

TEST(ToLogical, DividesTheCornerAndTheSizeByTheScale) {
  struct Case {
    ScreenRect physical;
    double scale;
    LogicalRect logical;
  } cases[] = {
      {{0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1080}},
      {{-2880, 150, 2880, 1620}, 1.5, {-1920, 100, 1920, 1080}},
      {{2400, 0, 2400, 1350}, 1.25, {1920, 0, 1920, 1080}},
      {{3, 1, 5, 7}, 2.0, {1.5, 0.5, 2.5, 3.5}},
  };
  for (const auto& c : cases) {
    const LogicalRect got = to_logical(c.physical, c.scale);
    EXPECT_EQ(got, c.logical) << text(c.physical) << " at " << c.scale << ": " << got.x << ","
                              << got.y << " " << got.width << "x" << got.height;
  }
}

}  // namespace
}  // namespace tr
