// Where the heads-up windows go around an area: the outline 4 pixels outside it, the panel below,
// above or (with no room for either) inside it, the preview strip beside it; and the area made
// short enough that the panel never lies inside what is grabbed. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "editor/scroll/hud_labels.h"

namespace tr::editor::scroll {

// The windows' rectangles in physical pixels of the virtual desktop, and their pages.
struct HudPlacement {
  ScreenRect outline;
  std::string outline_url;
  ScreenRect panel;
  std::string panel_url;
  std::optional<ScreenRect> strip;  // none: the feature has no strip, or it fits on neither side
  std::string strip_url;
};

// Places the windows of `labels` around the area on a display of `scale` physical pixels per
// logical pixel. `look` is the toolbar look's text; `keys` the label of the region shortcut,
// none when there is no shortcut (the panel's address then has no "keys").
HudPlacement place_hud(const DisplayArea& area, double scale, const HudLabels& labels,
                       std::string_view look, const std::optional<std::string>& keys);

// The area, shortened at its bottom when the panel would otherwise have to lie inside it (no
// room above or below), just enough for the panel and its margins (64 + 12 + 12 logical pixels)
// to fit below it. Unchanged when the panel fits outside.
DisplayArea keep_panel_outside(const DisplayArea& area, double scale);

}  // namespace tr::editor::scroll
