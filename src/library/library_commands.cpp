/*
 * Two handlers for the sync page are registered by name to run as main-thread commands. Each turns
 * a failure from the sync state into the command's own failure, so the page receives that
 * sentence.
 */
#include "library/library_commands.h"

#include <mutex>

#include "base/log.h"
#include "config/data_folder.h"
#include "library/sync_state.h"
#include "shell/app.h"

namespace tr::library {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Json;
using shell::Runs;

Result<Answer> sync_code(App&, Invoke&) {
  auto stored = require_sync_state();
  if (!stored) return fail(stored.error());
  auto code = sync_code_text(*stored);
  if (!code) return fail(code.error());
  return Answer::of(Json(*code));
}

Result<Answer> sync_turn_off(App&, Invoke&) {
  // Held until the handler returns, so the state file can't be deleted in the middle of a sync
  // pass, which holds the same lock.
  std::lock_guard held(sync_lock());
  auto folder = config::app_data_folder();
  if (!folder) return fail("Couldn't find this app's data folder. Restart Tessarune and try again.");
  if (auto removed = remove_sync_state(*folder); !removed) return fail(removed.error());
  log::info("tessarune_lib", "sync turned off");
  return Answer::null();
}

}  // namespace

void register_library_commands(shell::CommandTable& table) {
  table.add("sync_code", Runs::Main, sync_code);
  table.add("sync_turn_off", Runs::Main, sync_turn_off);
}

}  // namespace tr::library
