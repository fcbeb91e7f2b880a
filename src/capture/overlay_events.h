// The events that start a capture on the overlay page or tell it that the capture failed.
// Main thread.
#pragma once

#include <string>

#include "capture/pending_capture.h"
#include "settings/capture_mode.h"
#include "shell/app.h"

namespace tr::capture {

// `capture:ready` with the record, to the window labelled "overlay" only.
void emit_capture_ready(shell::App& app, const PendingCapture& pending);

// Puts the main overlay on the display under the pointer (else the primary one), sends
// `capture:failed` {"message", "mode", "toolbarLook"} to every window, then shows and focuses
// the overlay.
void emit_capture_failed(shell::App& app, shell::Window& overlay, settings::CaptureMode mode,
                         const std::string& message);

}  // namespace tr::capture
