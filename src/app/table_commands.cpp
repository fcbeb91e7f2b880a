/*
 * Binds three command names to handlers that run on the main thread; each handler reports a
 * failure as a result, and only open_url takes an argument from the page.
 */
#include "app/table_commands.h"

#include "app/tray_menu.h"
#include "config/web_addresses.h"
#include "platform/open_with_system.h"
#include "shell/app.h"
#include "shell/args.h"

namespace tr::app {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

Result<Answer> open_url(App&, Invoke& invoke) {
  auto url = shell::read_text(invoke, "url");
  if (!url) return fail(url.error());
  // The comparison is exact, so one of the two known addresses with an added query or slash is
  // refused before the system is asked to open it.
  if (*url != config::kHomePage && *url != config::kPasskeyPage)
    return fail("That link can't be opened from here.");
  if (auto opened = platform::open_with_system(*url); !opened) return fail(opened.error());
  return Answer::null();
}

Result<Answer> open_save_folder(App& app, Invoke&) {
  open_folder_in_explorer(app);
  return Answer::null();
}

Result<Answer> restart_app(App& app, Invoke&) {
  app.exit(shell::kRestartCode);
  return Answer::none();
}

}  // namespace

void register_table_commands(shell::CommandTable& table) {
  table.add("open_url", Runs::Main, open_url);
  table.add("open_save_folder", Runs::Main, open_save_folder);
  table.add("restart_app", Runs::Main, restart_app);
}

}  // namespace tr::app
