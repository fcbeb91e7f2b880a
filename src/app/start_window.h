// The one window made at start-up: the hidden capture overlay. Any thread.
#pragma once

#include "shell/window.h"

namespace tr::app {

shell::WindowSettings start_window();

}  // namespace tr::app
