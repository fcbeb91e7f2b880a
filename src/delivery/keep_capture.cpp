#include "delivery/keep_capture.h"

#include "app/app_state.h"

namespace tr::delivery {

void keep_capture_file(shell::App& app, const DragFile& record) {
  auto state = app.state<app::AppState>();
  if (!state) return;
  if (state->toast_generation.load() != record.toast_generation) return;
  if (auto kept = state->kept_file.lock()) {
    if (**kept && (**kept)->generation == record.toast_generation) (**kept)->path = record.path;
  }
  if (auto slot = state->drag_slot.lock()) {
    if (state->toast_generation.load() == record.toast_generation) **slot = record;
  }
}

}  // namespace tr::delivery
