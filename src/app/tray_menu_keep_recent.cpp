// The tray's "Keep recent captures" switch: stores `keepHistory` the way every settings change
// does, on the blocking pool, so the menu handler never waits for the file.
#include "app/recent_menu.h"
#include "app/tray_menu.h"
#include "base/log.h"
#include "settings/prefs.h"
#include "settings/settings_change.h"
#include "settings/settings_normalize.h"

namespace tr::app {

namespace {

Status store_keep_history(shell::App& app, bool keep) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return fail("Settings aren't loaded yet.");
  // The write lock for the whole read-change-save, as every settings change takes it.
  auto write = prefs->lock_writes();
  if (!write) return fail(write.error());
  auto before = prefs->current();
  if (!before) return fail(before.error());
  settings::Settings incoming = settings::clone_settings(*before);
  incoming.keep_history = keep;
  // Only keepHistory differs, so no shortcut is registered again and no other follow-up runs.
  auto stored = settings::commit_held_change(app, *prefs, *before, std::move(incoming));
  if (!stored) return fail(stored.error());
  return {};
}

}  // namespace

void keep_recent_from_tray(shell::App& app, bool keep) {
  if (auto stored = store_keep_history(app, keep); !stored)
    log::error("tessarune_lib", "{}", stored.error());
  // The check mark follows the stored value, whether or not it changed.
  app::refresh_recent_menu(app);
}

}  // namespace tr::app
