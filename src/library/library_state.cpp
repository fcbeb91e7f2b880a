/*
 * Listeners are kept in the shared library state, and both functions quietly do nothing while that
 * state is still null.
 */
#include "library/library_state.h"

namespace tr::library {

std::shared_ptr<LibraryState> library_state(shell::App& app) { return app.state<LibraryState>(); }

void recent_captures_changed(shell::App& app) {
  auto state = library_state(app);
  if (!state) return;
  std::vector<std::function<void(shell::App&)>> listeners;
  // Copied so that the lock is released before the calls: a listener may then add another without
  // deadlocking.
  if (auto held = state->recent_listeners.lock()) listeners = **held;
  for (auto& listener : listeners) listener(app);
}

void on_recent_captures_changed(shell::App& app, std::function<void(shell::App&)> listener) {
  auto state = library_state(app);
  if (!state) return;
  if (auto held = state->recent_listeners.lock()) (*held)->push_back(std::move(listener));
}

}  // namespace tr::library
