// Where the heads-up windows go around an area and what pages they show, and how the area is
// shortened so that the panel never lies inside what is grabbed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor/scroll/hud_placement.h"

namespace tr::editor::scroll {
namespace {

// Fixed areas on a display are given to place_hud, and the rectangles and page addresses it
// answers are compared exactly. An area's x and y count from its display's origin, while the
// answered rectangles include that origin. keep_panel_outside is the step before placing: it
// shortens an area that leaves no room for the panel, and its result is passed to place_hud to
// prove that the two agree.
DisplayArea on_full_hd(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  return DisplayArea{0, 0, 1920, 1080, x, y, w, h};
}

TEST(HudPlacement, OutlinePanelAndStripAroundAnAreaWithRoomOnEverySide) {
  const HudPlacement p =
      place_hud(on_full_hd(100, 100, 800, 600), 1.0, scroll_hud_labels, "dark-frosted", "PrtSc");
  // The outline lies 4 outside the area on each side: 100 - 4 = 96 and 800 + 8 = 808.
  EXPECT_EQ(p.outline, (ScreenRect{96, 96, 808, 608}));
  EXPECT_EQ(p.outline_url, "scroll.html?part=frame");
  // Centred under the area with a gap of 12: x is 100 + (800 - 420) / 2 = 290, y is 700 + 12 =
  // 712.
  EXPECT_EQ(p.panel, (ScreenRect{290, 712, 420, 64}));
  EXPECT_EQ(p.panel_url, "scroll.html?part=panel&look=dark-frosted&keys=PrtSc");
  ASSERT_TRUE(p.strip);
  EXPECT_EQ(*p.strip, (ScreenRect{912, 100, 112, 600}));
  EXPECT_EQ(p.strip_url, "scroll.html?part=strip&look=dark-frosted");
}

struct Case {
  const char* what;
  DisplayArea area;
  // Multiplies the sizes and gaps of the windows, not the area: at 2 the panel is 840 by 128 and
  // the gap 24.
  double scale;
  ScreenRect panel;
  std::optional<ScreenRect> strip;
};

// The panel goes below if it fits, else above, else inside. At the right edge centring gives x =
// 1600, which is pulled back to 1920 - 12 - 420 = 1488. On the second display x is 1920 + 200 +
// 800 - 420 = 2500.
TEST(HudPlacement, PanelBelowAboveOrInsideAndStripRightLeftOrNone) {
  const Case cases[] = {
      {"full height: panel inside, 12 above the bottom; strip display height - 24",
       on_full_hd(100, 0, 800, 1080), 1.0, {290, 1004, 420, 64}, ScreenRect{912, 12, 112, 1056}},
      {"full width: no strip", on_full_hd(0, 100, 1920, 400), 1.0, {750, 512, 420, 64},
       std::nullopt},
      {"100 px tall: 160 px strip", on_full_hd(100, 100, 800, 100), 1.0, {290, 212, 420, 64},
       ScreenRect{912, 100, 112, 160}},
      {"low on the display: panel above", on_full_hd(100, 700, 800, 350), 1.0,
       {290, 624, 420, 64}, ScreenRect{912, 700, 112, 350}},
      {"right edge: strip left, panel kept 12 inside", on_full_hd(1700, 100, 220, 300), 1.0,
       {1488, 412, 420, 64}, ScreenRect{1576, 100, 112, 300}},
      {"left edge: panel kept 12 inside", on_full_hd(0, 100, 100, 300), 1.0, {12, 412, 420, 64},
       ScreenRect{112, 100, 112, 300}},
      {"tall strip moved up to stay 12 above the bottom", on_full_hd(100, 950, 800, 100), 1.0,
       {290, 874, 420, 64}, ScreenRect{912, 908, 112, 160}},
      {"second display at scale 2", DisplayArea{1920, -100, 3840, 2160, 200, 200, 1600, 1200},
       2.0, {2500, 1324, 840, 128}, ScreenRect{3744, 100, 224, 1200}},
  };
  for (const Case& c : cases) {
    const HudPlacement p = place_hud(c.area, c.scale, scroll_hud_labels, "light-frosted", std::nullopt);
    EXPECT_EQ(p.panel, c.panel) << c.what;
    EXPECT_EQ(p.strip, c.strip) << c.what;
    EXPECT_EQ(p.strip_url.empty(), !c.strip) << c.what;
  }
}

// The same area gets a strip with the scroll labels, so the labels decide. The plus signs are
// escaped because a query may read a bare one as a space.
TEST(HudPlacement, BurstHasNoStripAndItsPanelSaysSo) {
  const HudPlacement p = place_hud(on_full_hd(100, 100, 800, 600), 1.0, burst_hud_labels,
                                   "dark-frosted", "Ctrl+Shift+S");
  EXPECT_FALSE(p.strip);
  EXPECT_EQ(p.panel_url, "scroll.html?part=panel&look=dark-frosted&keys=Ctrl%2BShift%2BS&kind=burst");
  const HudPlacement no_keys =
      place_hud(on_full_hd(100, 100, 800, 600), 1.0, scroll_hud_labels, "dark", std::nullopt);
  EXPECT_EQ(no_keys.panel_url, "scroll.html?part=panel&look=dark");
}

// The panel needs 12 + 64 + 12 = 88 below or above. An area from 50 to 1050 has neither, so it
// must end at 1080 - 88 = 992, a height of 942. At scale 1.5 the need is 132.
TEST(HudPlacement, AnAreaWithNoRoomAroundIsShortenedUntilThePanelFitsBelow) {
  struct Shorten {
    const char* what;
    DisplayArea area;
    double scale;
    std::uint32_t h;  // after shortening
  };
  const Shorten cases[] = {
      {"full height: 88 shorter", on_full_hd(100, 0, 800, 1080), 1.0, 992},
      {"nearly full: just enough", on_full_hd(100, 50, 800, 1000), 1.0, 942},
      {"room below: unchanged", on_full_hd(100, 100, 800, 600), 1.0, 600},
      {"room above: unchanged", on_full_hd(100, 700, 800, 380), 1.0, 380},
      {"scale 1.5: 132 shorter", on_full_hd(0, 0, 1920, 1080), 1.5, 948},
  };
  for (const Shorten& c : cases) {
    const DisplayArea shortened = keep_panel_outside(c.area, c.scale);
    EXPECT_EQ(shortened.h, c.h) << c.what;
    // With the old height put back, one comparison covers all the other fields.
    DisplayArea rest = shortened;
    rest.h = c.area.h;
    EXPECT_EQ(rest, c.area) << c.what << ": only the height changes";
    // The panel of the shortened area lies above or below it, outside what is grabbed.
    const HudPlacement p = place_hud(shortened, c.scale, scroll_hud_labels, "dark", std::nullopt);
    // The panel's y includes the display's origin, so the area's top must too; 64 bits hold the
    // signed origin plus the unsigned offset.
    const std::int64_t top = std::int64_t{shortened.origin_y} + shortened.y;
    EXPECT_TRUE(p.panel.bottom() <= top || p.panel.y >= top + shortened.h) << c.what;
  }
}

}  // namespace
}  // namespace tr::editor::scroll
