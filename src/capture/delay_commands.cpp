#include "capture/delay_commands.h"

#include "base/text.h"
#include "capture/delay.h"
#include "shell/app.h"

namespace tr::capture {

namespace {

// Cancels the running countdown and closes its window at once. Main thread.
Result<shell::Answer> cancel_delay(shell::App& app, shell::Invoke& invoke) {
  if (!app.state<Delay>())
    return fail(format("state not managed for field `delay` on command `{}`", invoke.command));
  cancel_running_countdown(app);
  close_countdown(app);
  return shell::Answer::null();
}

}  // namespace

void register_delay_commands(shell::CommandTable& table) {
  table.add("cancel_delay", shell::Runs::Main, cancel_delay);
}

}  // namespace tr::capture
