// Update checks: one check at a time across the update thread, the tray and the commands; the
// counted endpoint, then the configured ones; every outcome lands in the status and is
// announced as update:status. Blocking (network, files): runs on the blocking pool, a worker
// or the update thread, never on the main thread. Nothing fails to the caller.
#pragma once

#include <stop_token>

#include "shell/app.h"

namespace tr::updates {

// Asks for a newer version and, when `asked` or `automatic` is true, downloads a found one at
// once. The tray's call, without flags, is a check the user asked for.
void run_update_check(shell::App& app, bool asked = true, bool automatic = true);

// The update thread's body: 30 seconds after start-up, then every 24 hours after the previous
// check ended, a check that downloads when the setting autoUpdate is on. Returns once `stop`
// is requested (a check under way finishes first).
void update_thread(shell::App& app, const std::stop_token& stop);

// Starts update_thread on a thread the app owns (and joins at exit) when updates are configured.
void start_update_thread(shell::App& app);

}  // namespace tr::updates
