// Starting a capture: every capture request ends here, on the main thread.
#pragma once

#include <cstdint>

#include "settings/capture_mode.h"
#include "shell/app.h"

namespace tr::capture {

// Freezes the display under the pointer, shows the main overlay on it with `capture:ready`,
// and hands the other displays to a thread of their own. Main thread.
void start_capture(shell::App& app, settings::CaptureMode mode);
// Starts the countdown, then the capture. Main thread.
void start_delayed_capture(shell::App& app, settings::CaptureMode mode, std::uint32_t seconds);
// Runs the capture benchmark (on the blocking pool; never the main thread).
void run_benchmark(shell::App& app);

}  // namespace tr::capture
