// The tray's "Save last screenshot" items follow the kept file: enabled while the last capture
// has a file on disk, disabled otherwise. Any thread.
#pragma once

#include <functional>

#include "shell/app.h"

namespace tr::delivery {

// How the tray enables or disables its Save last items; installed by the tray once its menu
// exists, called on the main thread.
using SaveLastItemsSetter = std::function<void(bool enabled)>;
void set_save_last_items_setter(SaveLastItemsSetter setter);

// Posts the re-evaluation to the main thread; nothing happens before the tray has installed
// its setter.
void update_save_last_items(shell::App& app);

}  // namespace tr::delivery
