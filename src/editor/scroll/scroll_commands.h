// The page commands of scrolling capture: `start_scrolling` (from the overlay), and
// `stop_scrolling` and `scroll_preview` (from its heads-up windows). Registered once while the
// command table is built.
#pragma once

#include "shell/command_table.h"

namespace tr::editor::scroll {

void register_scroll_commands(shell::CommandTable& table);

}  // namespace tr::editor::scroll
