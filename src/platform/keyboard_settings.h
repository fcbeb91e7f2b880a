// The desktop's own keyboard-shortcut settings, where its screenshot key can be turned off so
// that Print Screen reaches Tessarune.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tr::platform {

// The program (argument vector) that shows the keyboard shortcuts of a desktop: the one of the
// desktops named in `current_desktop` (XDG_CURRENT_DESKTOP, a colon-separated list, compared
// without regard to case) first, then any known one that is installed; none when no known one
// is. `installed` tells whether a program name is found on the search path. Pure; any thread.
std::optional<std::vector<std::string>> keyboard_settings_command(
    std::string_view current_desktop, const std::function<bool(const std::string&)>& installed);

// Starts that program for this session without a shell; a thread of its own waits for it. Any
// thread. Fails with "no keyboard settings of this desktop are installed" or the start failure.
Status open_keyboard_settings();

}  // namespace tr::platform
