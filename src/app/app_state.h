// The process-wide state held by the shell for the life of the process. Every part is
// independent: its own lock, or an atomic value. Any thread; a lock whose holder failed inside
// reports "poisoned lock: another task failed inside".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/guarded.h"
#include "capture/capture_state.h"
#include "delivery/delivery_state.h"
#include "editor/editor_session.h"
#include "library/share_state.h"

namespace tr::app {

struct AppState {
  // The capture in progress, keyed by the label of the overlay window that shows each display.
  Guarded<std::map<std::string, capture::CapturedFrame>> frames;
  Guarded<std::map<std::string, capture::PendingCapture>> pending;
  std::atomic<std::uint64_t> capture_generation{0};
  Guarded<std::optional<std::chrono::steady_clock::time_point>> pressed_at;
  Guarded<std::vector<capture::LayoutEntry>> recorded_layout;
  Guarded<std::optional<std::string>> claim;  // the overlay that holds the drawing claim
  Guarded<capture::EdgeMapCache> edge_maps;

  // The toast and what it stands for.
  Guarded<std::optional<delivery::LastCapture>> last_capture;
  std::atomic<std::uint64_t> toast_generation{0};
  Guarded<std::optional<delivery::KeptFile>> kept_file;
  Guarded<std::optional<delivery::DragFile>> drag_slot;
  Guarded<capture::SaveState> save_state;
  Guarded<std::optional<std::filesystem::path>> last_saved;
  Guarded<std::optional<capture::FitReport>> fit_report;
  Guarded<std::optional<std::uint64_t>> naming_generation;
  Guarded<library::ShareState> share_link_state;

  Guarded<std::optional<std::string>> settings_section;  // taken by settings_section
  Guarded<std::optional<editor::EditorSession>> editor_state;
  Guarded<std::monostate> agents_lock;      // held while the agents folder is written or deleted
  Guarded<std::monostate> share_link_lock;  // one share link created or deleted at a time
  std::atomic<bool> discard_dialog_open{false};
  std::atomic<bool> tray_save_running{false};
  std::atomic<bool> save_dialog_open{false};

};

}  // namespace tr::app
