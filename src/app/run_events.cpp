#include "app/run_events.h"

#include "ai/agents_folder.h"
#include "ai/mcp_handlers.h"
#include "app/app_state.h"
#include "base/log.h"
#include "delivery/drag_files.h"
#include "updates/pending_update.h"

namespace tr::app {

void on_run_event(shell::App& app, shell::RunEvent& event) {
  if (event.kind == shell::RunEvent::Kind::ExitRequested) {
    // The program lives in the notification area: only an exit with a code ends it.
    if (!event.code) event.refused = true;
    return;
  }

  delivery::end_drag_files();

  if (auto folder = ai::agents_folder()) {
    // Hold the agents lock so that no capture is being written into the folder meanwhile.
    std::optional<Guarded<std::monostate>::Lock> held;
    if (auto state = app.state<AppState>())
      if (auto lock = state->agents_lock.lock()) held.emplace(std::move(*lock));
    ai::remove_agents_folder(*folder);
  }

  if (auto installed = updates::install_pending_update(app, updates::AfterInstall::Exit); !installed)
    log::error("tessarune_lib", "{}", installed.error());
}

}  // namespace tr::app
