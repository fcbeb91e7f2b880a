#include "app/table_commands.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "app/app_state.h"
#include "app/tray_menu.h"
#include "base/log.h"
#include "capture/clipboard.h"
#include "config/data_folder.h"
#include "config/web_addresses.h"
#include "delivery/last_capture.h"
#include "library/share_links.h"
#include "library/sync_state.h"
#include "platform/home_relative_folder.h"
#include "platform/open_with_system.h"
#include "settings/save_folder.h"
#include "shell/app.h"
#include "shell/args.h"

namespace tr::app {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Json;
using shell::Runs;

// AppState is managed before the shell runs; its absence is a broken start-up.
Result<std::shared_ptr<AppState>> app_state(App& app, const Invoke& invoke) {
  auto state = app.state<AppState>();
  if (!state) return fail(format("state not managed for field `state` on command `{}`", invoke.command));
  return state;
}

Result<Answer> overlay_claim(App& app, Invoke& invoke) {
  auto locked = shell::read_bool(invoke, "locked");
  if (!locked) return fail(locked.error());
  auto state = app_state(app, invoke);
  if (!state) return fail(state.error());
  const std::string& label = invoke.window_label;
  {
    auto frames = (*state)->frames.lock();
    if (!frames) return fail(frames.error());
    if (!(*frames)->count(label)) return Answer::null();
  }
  {
    auto claim = (*state)->claim.lock();
    if (!claim) return fail(claim.error());
    if (*locked)
      **claim = label;
    else if (**claim == label)
      (*claim)->reset();
  }
  for (shell::Window* window : app.windows()) {
    const std::string& other = window->label();
    if (other != label && other.rfind("overlay", 0) == 0)
      app.emit_to(other, "overlay:released", Json{{"locked", *locked}});
  }
  return Answer::null();
}

Result<Answer> agent_program(App&, Invoke&) {
  if (const char* image = std::getenv("APPIMAGE")) return Answer::of(Json(std::string(image)));
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Answer::of(Json("tessarune"));
  return Answer::of(Json(self.string()));
}

Result<Answer> get_save_folder(App& app, Invoke&) {
  auto folder = settings::save_folder(app);
  if (!folder) return fail(folder.error());
  return Answer::of(Json(platform::home_relative_folder(*folder)));
}

Result<std::vector<library::SharedLink>> stored_links(AppState& state) {
  auto held = state.share_link_lock.lock();
  if (!held) return fail(held.error());
  auto folder = config::app_data_folder();
  if (!folder) return std::vector<library::SharedLink>{};
  return library::load_share_links(*folder / "share-links.json", library::now_unix_ms());
}

Result<Answer> share_links(App& app, Invoke& invoke) {
  auto state = app_state(app, invoke);
  if (!state) return fail(state.error());
  auto links = stored_links(**state);
  if (!links) return fail(links.error());
  Json list = Json::array();
  for (const auto& link : *links) list.push_back(library::to_json(link));
  return Answer::of(std::move(list));
}

Result<Answer> copy_share_link(App& app, Invoke& invoke) {
  auto id = shell::read_text(invoke, "id");
  if (!id) return fail(id.error());
  auto state = app_state(app, invoke);
  if (!state) return fail(state.error());
  auto held = (*state)->share_link_lock.lock();
  if (!held) return fail(held.error());
  auto folder = config::app_data_folder();
  const auto links = folder ? library::load_share_links(*folder / "share-links.json",
                                                        library::now_unix_ms())
                            : std::vector<library::SharedLink>{};
  for (const auto& link : links) {
    if (link.id != *id) continue;
    if (auto copied = capture::copy_text_to_clipboard(app, link.link); !copied)
      return fail(format("Couldn't copy to the clipboard ({}). Try again, or press Save to keep it as a file.",
                         copied.error()));
    return Answer::null();
  }
  return fail("That link has expired or was deleted.");
}

Result<Answer> start_share_link(App& app, Invoke& invoke) {
  auto expiry = shell::read_text(invoke, "expiry");
  if (!expiry) return fail(expiry.error());
  auto password = shell::read_optional_text(invoke, "password");
  if (!password) return fail(password.error());
  auto state = app_state(app, invoke);
  if (!state) return fail(state.error());
  if (*expiry != "1d" && *expiry != "30d" && *expiry != "1y" && *expiry != "life")
    return fail("Choose how long the link lasts: 1 day, 30 days, 1 year or lifetime.");
  auto capture = delivery::last_capture_for_drag(**state);
  if (!capture) return fail(capture.error());
  {
    auto share = (*state)->share_link_state.lock();
    if (!share) return fail(share.error());
    **share = library::ShareState{};
    (*share)->phase = library::ShareState::Phase::Creating;
  }
  // Making the link itself arrives with share links.
  app.workers().submit([&app, state = *state, generation = capture->toast_generation] {
    const std::string sentence = "Share links aren't available in this build yet.";
    if (auto share = state->share_link_state.lock()) {
      if (state->toast_generation.load() != generation) return;
      **share = library::ShareState{};
      (*share)->phase = library::ShareState::Phase::Failed;
      (*share)->error = sentence;
    }
    app.emit_to("toast", "toast:link-failed", Json(sentence));
  });
  return Answer::null();
}

Result<Answer> sync_code(App&, Invoke&) {
  auto stored = library::require_sync_state();
  if (!stored) return fail(stored.error());
  auto code = library::sync_code_text(*stored);
  if (!code) return fail(code.error());
  return Answer::of(Json(*code));
}

Result<Answer> sync_turn_off(App&, Invoke&) {
  std::lock_guard held(library::sync_lock());
  auto folder = config::app_data_folder();
  if (!folder) return fail("Couldn't find this app's data folder. Restart Tessarune and try again.");
  if (auto removed = library::remove_sync_state(*folder); !removed) return fail(removed.error());
  log::info("tessarune_lib", "sync turned off");
  return Answer::null();
}

Result<Answer> open_url(App&, Invoke& invoke) {
  auto url = shell::read_text(invoke, "url");
  if (!url) return fail(url.error());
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
  table.add("overlay_claim", Runs::Main, overlay_claim);
  table.add("agent_program", Runs::Main, agent_program);
  table.add("get_save_folder", Runs::Main, get_save_folder);
  table.add("share_links", Runs::Main, share_links);
  table.add("copy_share_link", Runs::Main, copy_share_link);
  table.add("start_share_link", Runs::Main, start_share_link);
  table.add("sync_code", Runs::Main, sync_code);
  table.add("sync_turn_off", Runs::Main, sync_turn_off);
  table.add("open_url", Runs::Main, open_url);
  table.add("open_save_folder", Runs::Main, open_save_folder);
  table.add("restart_app", Runs::Main, restart_app);
}

}  // namespace tr::app
