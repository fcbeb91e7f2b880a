/*
 * Empties the toast's shared slots, one lock at a time, after advancing the generation, so that a
 * naming stored under the old number stops matching in toast_info.
 */
#include "delivery/toast_state.h"

namespace tr::delivery {

void reset_toast_state(DeliveryState& state) {
  ++state.toast_generation;
  if (auto last = state.last_capture.lock()) (*last)->reset();
  if (auto drag = state.drag_slot.lock()) (*drag)->reset();
  if (auto saved = state.last_saved.lock()) (*saved)->reset();
  if (auto fit = state.fit_report.lock()) (*fit)->reset();
}

void reset_toast_state(shell::App& app) {
  if (auto state = delivery_state(app)) reset_toast_state(*state);
}

}  // namespace tr::delivery
