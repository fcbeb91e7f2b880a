// What recent captures and share links keep for the life of the process: the toast's share-link
// state, the lock that lets one share link be made or deleted at a time, and who hears that the
// recent captures changed. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "base/guarded.h"
#include "library/share_state.h"
#include "shell/app.h"

namespace tr::library {

struct LibraryState {
  Guarded<ShareState> share_link_state;
  Guarded<std::monostate> share_link_lock;  // one share link created or deleted at a time
  Guarded<std::vector<std::function<void(shell::App&)>>> recent_listeners;
};

// The library state the shell manages; null before start-up made it.
std::shared_ptr<LibraryState> library_state(shell::App& app);

// Calls every listener of the recent captures (the tray's submenu among them). Any thread.
void recent_captures_changed(shell::App& app);
// Adds a listener; it runs on the thread that announced the change.
void on_recent_captures_changed(shell::App& app, std::function<void(shell::App&)> listener);

}  // namespace tr::library
