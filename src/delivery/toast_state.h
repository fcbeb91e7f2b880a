// Emptying what the toast stands for. Any thread; a part whose lock is broken is skipped.
#pragma once

#include "delivery/delivery_state.h"
#include "shell/app.h"

namespace tr::delivery {

// A new toast generation, then no last capture, no drag file, no saved file and no fit.
// The save state, the share-link state and the kept file stay.
void reset_toast_state(DeliveryState& state);
void reset_toast_state(shell::App& app);

}  // namespace tr::delivery
