/*
 * Passes one control object between the code that starts a burst and the callers that steer it.
 * reserve fills the guarded slot, the request functions copy the shared pointer out and then touch
 * only atomics, and release empties the slot again.
 */
#include "editor/bursting.h"

#include <utility>

namespace tr::editor {

namespace {

// The running burst's controls, if any; the control lock is held only to copy the share.
std::shared_ptr<BurstControl> running_control(Bursting& bursting) {
  auto slot = bursting.control.lock();
  if (!slot) return nullptr;
  return **slot;
}

}  // namespace

Result<std::shared_ptr<BurstControl>> Bursting::reserve(bool manual) {
  auto slot = control.lock();
  if (!slot) return fail(std::move(slot.error()));
  if (**slot) return std::shared_ptr<BurstControl>();
  **slot = std::make_shared<BurstControl>(manual);
  running.store(true);
  return **slot;
}

void Bursting::release() {
  auto slot = control.lock();
  if (slot) (*slot)->reset();
  running.store(false);
}

bool burst_take_frame_if_manual(Bursting& bursting) {
  const auto control = running_control(bursting);
  // The copied share keeps the control alive even if release empties the slot before the add.
  if (!control || !control->manual) return false;
  control->pending_takes.fetch_add(1);
  return true;
}

bool finish_burst(Bursting& bursting, bool cancel) {
  const auto control = running_control(bursting);
  if (!control) return false;
  control->stop_code.store(cancel ? kCancel : kFinish);
  return true;
}

}  // namespace tr::editor
