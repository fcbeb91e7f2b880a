// `list_windows`: the application windows on the asking overlay's display, read from the
// system at the time of the call on the blocking pool. Registered once while the command table
// is built; the command runs on the async workers.
#pragma once

#include <string>

#include "platform/window_list.h"
#include "shell/command_table.h"

namespace tr::capture {

// The answer's JSON text: displayWidth, displayHeight, then windows (x, y, w, h, app, title),
// keys in that order.
std::string write_window_list(const platform::WindowList& list);

// Adds `list_windows`.
void register_window_list_commands(shell::CommandTable& table);

}  // namespace tr::capture
