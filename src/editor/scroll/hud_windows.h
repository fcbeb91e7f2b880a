// The heads-up windows of a running scrolling capture or burst: the outline around the area, the
// panel and the preview strip, opened and closed by label; and what their start needs to know
// about the displays and the settings. Any thread: window work is done on the main thread.
#pragma once

#include <optional>
#include <string>

#include "editor/scroll/hud_labels.h"
#include "platform/screen.h"
#include "shell/app.h"

namespace tr::editor::scroll {

// The display whose top-left corner is exactly (x, y), physical pixels; none when there is no
// such display or the displays cannot be listed.
std::optional<platform::DisplayInfo> monitor_info_at(shell::App& app, std::int32_t x,
                                                     std::int32_t y);

// The `toolbarLook` setting's text; "light-frosted" when the settings cannot be read.
std::string toolbar_look_text(shell::App& app);

// The shown label of the region capture shortcut; none when it is not set or the settings cannot
// be read.
std::optional<std::string> region_shortcut_label(shell::App& app);

// Opens the windows of `labels` around the area, replacing any left from an earlier run, and
// answers the area the feature should grab: the given one, shortened at its bottom when the
// panel would otherwise lie inside it. A window that cannot be built is logged and skipped.
DisplayArea open_capture_hud(shell::App& app, const DisplayArea& area, const HudLabels& labels);

// Closes the outline, panel and strip of `labels` that are open.
void close_hud_windows(shell::App& app, const HudLabels& labels);

}  // namespace tr::editor::scroll
