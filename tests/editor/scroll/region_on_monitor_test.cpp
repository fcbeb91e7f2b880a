// A region of an overlay's frozen image turned into an area of its display: the image-to-display
// ratio, rounding, the limits at the display's edges, and the failures.
#include <gtest/gtest.h>

#include <string>

#include "base/guarded.h"
#include "editor/scroll/region_on_monitor.h"

namespace tr::editor::scroll {
namespace {

// The image size is passed apart from the bounds because the tests turn on the ratio between the
// two. No pixels are written, since the expected areas depend on sizes alone.
capture::CapturedFrame frame_of(ScreenRect bounds, std::uint32_t image_w, std::uint32_t image_h) {
  capture::CapturedFrame frame;
  frame.bounds = bounds;
  frame.image = ScreenFrame::allocate(image_w, image_h);
  return frame;
}

struct Case {
  const char* what;
  ScreenRect bounds;
  std::uint32_t image_w, image_h;
  shell::Region region;
  DisplayArea area;
};

TEST(RegionOnMonitor, ScalesByTheDisplayOverTheImageAndHoldsTheAreaInsideTheDisplay) {
  const ScreenRect full{0, 0, 1920, 1080};
  const ScreenRect right{1920, -200, 1280, 1024};
  // In each expected area the first four numbers are the display's bounds and the last four are
  // the selection measured from the display's own corner, so the display at 1920, -200 still gives
  // x 5, y 6. The ratio is display over image: 1920 / 960 = 2 turns x 10 into 20, and 1920 / 3840
  // = 0.5 turns x 3 into 1.5, rounded to 2. A selection 500 wide starting at 1800 keeps 1920 -
  // 1800 = 120 columns.
  const Case cases[] = {
      {"same resolution: unchanged", full, 1920, 1080, {100, 100, 800, 600},
       {0, 0, 1920, 1080, 100, 100, 800, 600}},
      {"origin carried", right, 1280, 1024, {5, 6, 7, 8}, {1920, -200, 1280, 1024, 5, 6, 7, 8}},
      {"image half as wide: ratio 2", full, 960, 540, {10, 10, 100, 40},
       {0, 0, 1920, 1080, 20, 20, 200, 80}},
      {"w and h rounding to 0 become 1", full, 3840, 2160, {10, 10, 0, 0},
       {0, 0, 1920, 1080, 5, 5, 1, 1}},
      {"halves round away from zero", full, 3840, 2160, {3, 5, 3, 1},
       {0, 0, 1920, 1080, 2, 3, 2, 1}},
      {"reaching past the frame is cut at its edge", full, 1920, 1080, {1800, 1000, 500, 500},
       {0, 0, 1920, 1080, 1800, 1000, 120, 80}},
      {"x beyond the frame: last column, width 1", full, 1920, 1080, {5000, 2000, 40, 40},
       {0, 0, 1920, 1080, 1919, 1079, 1, 1}},
      {"image of no width counts as 1 pixel wide", {0, 0, 100, 50}, 0, 0, {0, 0, 1, 1},
       {0, 0, 100, 50, 0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    auto area = area_of_frame(frame_of(c.bounds, c.image_w, c.image_h), c.region);
    // A failed result holds no area, so the test has to end here before the next line dereferences
    // it.
    ASSERT_TRUE(area) << c.what << ": " << area.error();
    EXPECT_EQ(*area, c.area) << c.what;
  }
}

TEST(RegionOnMonitor, FailsWithTheCaptureSentences) {
  Guarded<capture::FrameMap> frames;
  {
    // The guard has to be gone by the end of this block, because the lookups below take the same
    // lock.
    auto held = frames.lock();
    ASSERT_TRUE(held);
    (**held)["overlay"] = frame_of({0, 0, 800, 600}, 800, 600);
    (**held)["overlay-1"] = frame_of({800, 0, 0, 600}, 0, 0);
  }
  auto found = region_on_monitor(frames, "overlay", {1, 2, 3, 4});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (DisplayArea{0, 0, 800, 600, 1, 2, 3, 4}));

  auto missing = region_on_monitor(frames, "overlay-2", {1, 2, 3, 4});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "This capture has expired. Press the shortcut to take a new one.");

  auto empty = region_on_monitor(frames, "overlay-1", {1, 2, 3, 4});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            "This display gave an empty picture. Press the shortcut to try again; if it keeps "
            "happening, restart Tessarune.");

  // The exception unwinds through the held guard, and that is what marks the lock as broken. This
  // comes last because the lookups above need a working lock; "overlay" is still in the map, yet
  // its lookup now fails.
  try {
    auto held = frames.lock();
    ASSERT_TRUE(held);
    throw 1;  // leaves the lock broken
  } catch (int) {
  }
  auto broken = region_on_monitor(frames, "overlay", {1, 2, 3, 4});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tr::editor::scroll
