/*
 * Gives access to the shared capture state under its locks, and treats a missing state or an
 * unobtainable lock as nothing to do.
 */
#include "capture/capture_state.h"

namespace tr::capture {

std::shared_ptr<CaptureState> capture_state(shell::App& app) { return app.state<CaptureState>(); }

std::optional<CapturedFrame> frame_of(CaptureState& state, const std::string& label) {
  auto frames = state.frames.lock();
  if (!frames) return std::nullopt;
  auto it = (*frames)->find(label);
  if (it == (*frames)->end()) return std::nullopt;
  return it->second;
}

void add_before_capture(shell::App& app, std::function<void(shell::App&)> work) {
  auto state = capture_state(app);
  if (!state) return;
  if (auto held = state->before_capture.lock()) (*held)->push_back(std::move(work));
}

void run_before_capture(shell::App& app) {
  auto state = capture_state(app);
  if (!state) return;
  std::vector<std::function<void(shell::App&)>> work;
  // The list is copied and the lock released before any step runs, so a step may itself add work;
  // that work waits for the next capture.
  if (auto held = state->before_capture.lock()) work = **held;
  for (auto& step : work) step(app);
}

}  // namespace tr::capture
