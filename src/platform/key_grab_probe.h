// Whether another program already holds a key combination system-wide (on X11: a passive grab on
// the root window, which makes our own grab fail). Any thread; opens a connection of its own.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tr::platform {

// True when another client holds the accelerator's keys (our probe grab is refused), false when
// they are free (the probe grab is released at once). Fails when the text does not parse, the
// key is not on the keyboard, or there is no display.
Result<bool> key_held_elsewhere(std::string_view accelerator);

}  // namespace tr::platform
