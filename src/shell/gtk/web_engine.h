// The web engine's library, loaded on first use. The program is linked without it among the
// libraries the dynamic loader maps at start (it and its own libraries are most of the start's
// cost), so that the tray comes up, and a later start hands its arguments over, without it.
// Main thread.
#pragma once

#include "base/result.h"

namespace tr::shell::gtk {

// Loads the engine's library into the global scope, once; every later call answers at once.
// Until it has succeeded, nothing of the engine may be called.
Status load_web_engine();

}  // namespace tr::shell::gtk
