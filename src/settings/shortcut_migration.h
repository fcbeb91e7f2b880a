// Bringing the capture shortcuts of a record read from an older settings file to the current
// defaults. Pure function; any thread; never fails.
#pragma once

#include "settings/settings.h"

namespace tr::settings {

// Version 0: a window or full shortcut that is off gets its default; version 1: the old
// Digit9 defaults are replaced. A default is given only when no shortcut of the record (as it
// came in) already uses it. Every version ends as `shortcutsVersion` 2.
Settings migrate_shortcuts(Settings settings);

}  // namespace tr::settings
