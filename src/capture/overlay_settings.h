// The settings a capture reads at the press: what the overlay page starts with, and whether
// the pointer is drawn into the frame. Any thread; nothing here fails (unreadable settings
// give the defaults).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/pending_capture.h"
#include "settings/settings.h"
#include "shell/app.h"

namespace tr::capture {

OverlaySettings read_overlay_settings(shell::App& app);

// `includeCursor`; off when the settings can't be read.
bool include_cursor(shell::App& app);

// The record an overlay page starts with: the settings of the moment, the display list for
// the top inset, and what the grab told. Never fails.
PendingCapture build_pending_capture(shell::App& app, const CaptureInfo& info, settings::CaptureMode mode,
                                     const ScreenRect& bounds, const std::optional<Point>& point,
                                     std::uint64_t generation);

// The AI provider as the overlay's Ask panel names it.
std::string ai_provider_label(const settings::AiConfig& ai);

}  // namespace tr::capture
