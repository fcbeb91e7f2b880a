// Starting a capture. Main thread.
#pragma once

#include <cstdint>

#include "capture/capture_mode.h"
#include "shell/app.h"

namespace tr::capture {

// Freezes every display and shows the overlays in the given mode.
void start_capture(shell::App& app, CaptureMode mode);
// Starts the countdown, then the capture.
void start_delayed_capture(shell::App& app, CaptureMode mode, std::uint32_t seconds);
// Runs the capture benchmark (on its own thread; never the main thread).
void run_benchmark(shell::App& app);

}  // namespace tr::capture
