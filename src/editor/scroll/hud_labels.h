// The window labels of the heads-up windows each capture feature shows while it runs, and the
// area those windows surround. Plain values; any thread.
#pragma once

#include <cstdint>

namespace tr::editor::scroll {

// The labels and panel of one feature's heads-up windows.
struct HudLabels {
  const char* outline;      // the outline around the area
  const char* panel;        // the panel with the progress and the buttons
  const char* panel_query;  // added to the panel's address ("" for none)
  const char* strip;        // the preview strip; null when the feature has none
  double panel_width;       // logical pixels
};

inline constexpr HudLabels scroll_hud_labels{"scroll-frame", "scroll-panel", "", "scroll-strip",
                                             420.0};
inline constexpr HudLabels burst_hud_labels{"burst-frame", "burst-panel", "&kind=burst", nullptr,
                                            420.0};

// An area of one display, all in physical pixels: the display's top-left corner on the virtual
// desktop and its size as recorded with its frozen frame, and the area relative to that corner
// (w and h at least 1).
struct DisplayArea {
  std::int32_t origin_x = 0, origin_y = 0;
  std::uint32_t display_width = 0, display_height = 0;
  std::uint32_t x = 0, y = 0, w = 1, h = 1;
  bool operator==(const DisplayArea&) const = default;
};

}  // namespace tr::editor::scroll
