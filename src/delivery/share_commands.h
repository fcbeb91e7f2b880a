// The share commands: `share_targets`, `share_to` (web pages, the application chooser that
// stands in for a system share sheet, printing) and `editor_print`. Registered once while the
// command table is built.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::delivery {

inline constexpr const char* kShareNotStarted = "Sharing didn't start. Try again.";

// Opens a web share page in the default browser; only secure (https) addresses are opened.
Status open_web_share(std::string_view address);

// Shows the application chooser for the last capture's PNG file on the main thread and waits up
// to `wait` for it to be shown. The file stays until the program ends, for the chosen
// application to read whenever it does.
Status share_with_chosen_app(shell::App& app,
                             std::chrono::milliseconds wait = std::chrono::seconds(5));

void register_share_commands(shell::CommandTable& table);

}  // namespace tr::delivery
