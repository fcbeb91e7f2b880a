// The tray's "Recent captures" submenu, filled from the recent captures. Any thread; the menu
// itself changes on the main thread. Failures are dropped.
#pragma once

#include "shell/app.h"

namespace tr::app {

// Rebuilds the submenu: up to 10 items "recent:<id>", newest first (or the disabled item
// `recent-none`), a separator, `recent-keep` checked as `keepHistory` says, and `recent-clear`,
// enabled when a capture is listed. Nothing happens before the tray menu exists.
void refresh_recent_menu(shell::App& app);

}  // namespace tr::app
