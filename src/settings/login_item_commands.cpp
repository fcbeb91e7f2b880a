/*
 * Answers the page's queries and changes of launch at login by building a fresh LoginItem per call
 * and passing it to the login item functions. Nothing is cached between calls.
 */
#include "settings/login_item_commands.h"

#include "settings/login_item.h"
#include "shell/args.h"

namespace tr::settings {

namespace {

Result<shell::Answer> get_launch_at_login(shell::App&, shell::Invoke&) {
  auto item = login_item_for();
  if (!item) return fail(std::move(item.error()));
  auto enabled = login_item_enabled(*item);
  if (!enabled) return fail(std::move(enabled.error()));
  return shell::Answer::of(*enabled);
}

// The argument is read first, so a bad one leaves the file untouched.
Result<shell::Answer> set_launch_at_login(shell::App&, shell::Invoke& invoke) {
  auto wanted = shell::read_bool(invoke, "enabled");
  if (!wanted) return fail(std::move(wanted.error()));
  auto item = login_item_for();
  if (!item) return fail(std::move(item.error()));
  if (auto changed = *wanted ? write_login_item(*item) : remove_login_item(*item); !changed)
    return fail(std::move(changed.error()));
  // The answer is the state read back, not the one asked for.
  auto enabled = login_item_enabled(*item);
  // A failure here comes after the file was already written or removed, so an error answer does
  // not prove that nothing changed.
  if (!enabled) return fail(std::move(enabled.error()));
  return shell::Answer::of(*enabled);
}

}  // namespace

void register_login_item_commands(shell::CommandTable& table) {
  table.add("get_launch_at_login", shell::Runs::Async, get_launch_at_login);
  table.add("set_launch_at_login", shell::Runs::Async, set_launch_at_login);
}

}  // namespace tr::settings
