// The process state, as start-up builds it: one part per subsystem, each behind its own locks,
// managed by the shell under its own type so that each subsystem reaches only its part
// (capture::capture_state, delivery::delivery_state, ...). Any thread; a lock whose holder failed
// inside reports "poisoned lock: another task failed inside".
#pragma once

#include <memory>

#include "ai/ai_state.h"
#include "capture/capture_state.h"
#include "delivery/delivery_state.h"
#include "editor/editor_session.h"
#include "library/library_state.h"
#include "settings/settings_state.h"
#include "shell/app.h"

namespace tr::app {

struct AppState : capture::CaptureState,
                  delivery::DeliveryState,
                  library::LibraryState,
                  editor::EditorState,
                  settings::SettingsState,
                  ai::AiState {};

// Manages every part of the state under its own type and connects what a lower subsystem asks
// of a higher one: a new capture empties the toast's state, a shortcut starts a capture, a change
// of the recent captures refreshes the tray's submenu. False (nothing connected) when a part was
// already managed.
bool manage_app_state(shell::App& app, std::shared_ptr<AppState> state);

}  // namespace tr::app
