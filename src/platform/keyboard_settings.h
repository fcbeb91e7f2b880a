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

// What the user reads when no known keyboard settings are installed, and when the one found
// could not be started (the system's reason goes to the log).
inline constexpr const char* kNoKeyboardSettings =
    "No keyboard settings were found on this computer. Turn off the desktop's screenshot "
    "shortcut in its own settings, or use Ctrl + PrtSc.";
inline constexpr const char* kKeyboardSettingsNotStarted =
    "Couldn't open the keyboard settings. Turn off the desktop's screenshot shortcut in its own "
    "settings, or use Ctrl + PrtSc.";

// Starts that program for this session without a shell; a thread of its own waits for it. Any
// thread. Fails with one of the two sentences above.
Status open_keyboard_settings();

}  // namespace tr::platform
