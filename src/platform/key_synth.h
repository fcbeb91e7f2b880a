// Pressing keys as if the user typed them, into whatever window has the keyboard focus. Any
// thread; failures are sentences.
#pragma once

#include "base/result.h"

namespace tr::platform {

// Control down, V down, V up, Control up.
Status press_paste_keys();

}  // namespace tr::platform
