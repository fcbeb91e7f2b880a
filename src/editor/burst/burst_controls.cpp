#include "editor/burst/burst_controls.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/window.h"

namespace tr::editor::burst {

void stop_burst(Bursting& bursting, bool cancel) { (void)finish_burst(bursting, cancel); }

void take_burst_frame(Bursting& bursting) { (void)burst_take_frame_if_manual(bursting); }

void close_burst_review(shell::App& app, Bursting& bursting) {
  const auto destroy = [&app] {
    if (shell::Window* window = app.window(kBurstReviewLabel)) window->destroy();
  };
  if (app.is_main_thread()) destroy();
  else (void)app.post_main(destroy);
  // The burst goes after its lock is released: dropping the last share of its frames folder
  // removes the folder, which need not happen under the lock.
  std::optional<StoredBurst> dropped;
  if (auto stored = bursting.stored.lock()) dropped = std::exchange(**stored, std::nullopt);
}

}  // namespace tr::editor::burst
