// The toast's page commands (`toast_info`, `close_toast`, `fit_toast`, and `hide_overlay`, which
// closes the overlays into the toast), the drag and copy commands, and the events sent to the
// toast window. Registered once while the command table is built.
#pragma once

#include <string>

#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::delivery {

void register_delivery_commands(shell::CommandTable& table);

// Sends the event with a JSON string payload to the window labelled "toast" only.
void emit_to_toast(shell::App& app, const std::string& event, const std::string& text);

}  // namespace tr::delivery
