// Reading a capture mode out of a command argument. Pure; any thread.
#pragma once

#include "base/result.h"
#include "settings/capture_mode.h"
#include "shell/invoke.h"

namespace tr::capture {

// "region", "window" or "full", or an object whose one key is such a name with a null value.
// The failure is the JSON reader's message ("unknown variant `area`, expected one of
// `region`, `window`, `full`", "invalid type: ...").
Result<settings::CaptureMode> capture_mode_from_json(const shell::Json& value);

}  // namespace tr::capture
