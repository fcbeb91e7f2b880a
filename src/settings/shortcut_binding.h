// One registered capture shortcut. Plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "settings/capture_mode.h"

namespace tr::settings {

// A shortcut as the global-shortcut facility parsed it, and the capture it starts. Two
// bindings hold the same shortcut exactly when modifiers, key and id are all equal.
struct ShortcutBinding {
  std::uint32_t modifiers = 0;  // the facility's modifier set
  std::string key;              // the key's code name, e.g. "PrintScreen"
  std::uint32_t id = 0;         // derived by the facility from the two
  settings::CaptureMode mode = settings::CaptureMode::Region;
  bool operator==(const ShortcutBinding&) const = default;
};

}  // namespace tr::settings
