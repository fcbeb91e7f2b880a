// The capture the toast stands for, as drag-out and share links take it. Any thread.
#pragma once

#include "app/app_state.h"
#include "base/result.h"

namespace tr::delivery {

// The last capture and its toast generation, or "Nothing was copied.".
Result<LastCapture> last_capture_for_drag(app::AppState& state);

}  // namespace tr::delivery
