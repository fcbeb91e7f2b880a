// The settings window. Main thread.
#pragma once

#include <optional>
#include <string>

#include "shell/app.h"

namespace tr::settings {

// Opens the settings window, or brings it forward, at the given section.
void open_settings_window(shell::App& app, std::optional<std::string> section);

}  // namespace tr::settings
