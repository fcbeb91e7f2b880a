/*
 * Moves the window and full shortcuts of older records to the current defaults, guided by the
 * version number stored with them; region is consulted but not changed. The version ends as 2, so
 * a second run changes nothing.
 */
#include "settings/shortcut_migration.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tr::settings {

namespace {

constexpr std::uint32_t kCurrentVersion = 2;
constexpr const char* kOldWindow = "Control+Shift+Super+Digit9";
constexpr const char* kOldFull = "Alt+Shift+Super+Digit9";

}  // namespace

Settings migrate_shortcuts(Settings settings) {
  Shortcuts& keys = settings.shortcuts;
  std::vector<std::string> in_use;
  for (const auto* key : {&keys.region, &keys.window, &keys.full})
    if (*key) in_use.push_back(**key);
  const auto free = [&in_use](const std::optional<std::string>& text) {
    return std::find(in_use.begin(), in_use.end(), *text) == in_use.end();
  };
  const Shortcuts defaults = default_shortcut_keys();

  if (settings.shortcuts_version == 0) {
    // If region already holds the default window text, free answers false and window stays off
    // rather than becoming a duplicate.
    if (!keys.window && free(defaults.window)) keys.window = defaults.window;
    if (!keys.full && free(defaults.full)) keys.full = defaults.full;
  } else if (settings.shortcuts_version == 1) {
    if (keys.window == kOldWindow && free(defaults.window)) keys.window = defaults.window;
    if (keys.full == kOldFull && free(defaults.full)) keys.full = defaults.full;
  }
  settings.shortcuts_version = kCurrentVersion;
  return settings;
}

}  // namespace tr::settings
