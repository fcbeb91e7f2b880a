#include "delivery/keep_capture.h"

#include "delivery/delivery_state.h"
#include "delivery/recent_open.h"
#include "delivery/save_last_items.h"

namespace tr::delivery {

void keep_capture_file(shell::App& app, const DragFile& record) {
  auto state = delivery_state(app);
  if (!state) return;
  bool kept = false;
  if (auto held = state->kept_file.lock()) {
    if (**held && (**held)->generation == record.toast_generation) {
      (**held)->path = record.path;
      kept = true;
    }
  }
  if (kept) update_save_last_items(app);
  if (state->toast_generation.load() != record.toast_generation) return;  // dropped
  if (auto slot = state->drag_slot.lock()) **slot = record;
}

bool belongs_in_recent_captures(std::uint64_t generation) {
  return generation == 0 || generation != reopened_generation().load();
}

}  // namespace tr::delivery
