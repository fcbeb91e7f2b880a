/*
 * Reaches the shared SettingsState and hands a capture request to the trigger kept there, which
 * set_capture_trigger must have stored first.
 */
#include "settings/settings_state.h"

#include "base/log.h"

namespace tr::settings {

std::shared_ptr<SettingsState> settings_state(shell::App& app) { return app.state<SettingsState>(); }

void set_capture_trigger(shell::App& app, CaptureTrigger trigger) {
  auto state = settings_state(app);
  if (!state) return;
  if (auto slot = state->capture_trigger.lock()) **slot = std::move(trigger);
}

void trigger_capture(shell::App& app, CaptureMode mode) {
  // Copied under the lock and called after it is released, so a trigger may itself use the slot.
  CaptureTrigger trigger;
  if (auto state = settings_state(app))
    if (auto slot = state->capture_trigger.lock()) trigger = **slot;
  if (!trigger) {
    log::warn("tessarune_lib", "no capture trigger installed; the capture does not start");
    return;
  }
  trigger(app, mode);
}

}  // namespace tr::settings
