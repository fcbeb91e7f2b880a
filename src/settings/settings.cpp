/*
 * Answers defaults from freshly built records, so the values come from the member initialisers.
 */
#include "settings/settings.h"

namespace tr::settings {

Shortcuts default_shortcut_keys() { return Shortcuts{}; }

std::vector<std::string> default_colors() { return Settings{}.colors; }

Settings default_settings() { return Settings{}; }

}  // namespace tr::settings
