// Which display holds a point: the rule that picks the display to freeze under the pointer.
#include <gtest/gtest.h>

#include <vector>

#include "capture/display_grab.h"

namespace tr::capture {
namespace {

TEST(DisplayContaining, FirstDisplayWhoseBoundsHoldThePointRightAndBottomEdgesExcluded) {
  std::vector<platform::DisplayInfo> displays(3);
  displays[0].bounds = {0, 0, 1920, 1080};
  displays[1].bounds = {1920, 0, 1280, 1024};
  displays[2].bounds = {-1600, -200, 1600, 900};
  const std::vector<std::pair<ScreenPoint, std::optional<std::size_t>>> cases = {
      {{0, 0}, 0},          {{1919, 1079}, 0},     {{1920, 0}, 1},  // the shared edge belongs to the right
      {{3199, 1023}, 1},    {{3200, 0}, std::nullopt},             {{2500, 1024}, std::nullopt},
      {{-1, 0}, 2},         {{-1600, -200}, 2},    {{-1601, 0}, std::nullopt},
      {{0, 1080}, std::nullopt}, {{2147483647, 2147483647}, std::nullopt},
      {{-2147483647 - 1, 0}, std::nullopt},
  };
  for (const auto& [point, want] : cases)
    EXPECT_EQ(display_containing(displays, point), want) << point.first << "," << point.second;
  EXPECT_EQ(display_containing({}, {0, 0}), std::nullopt);
}

}  // namespace
}  // namespace tr::capture
