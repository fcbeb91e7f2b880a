/*
 * Answers the page's requests about the Send-to list with JSON text, PNG bytes, a flag or null. A
 * handler reads its arguments first and then fetches the loaded settings, so a bad argument is
 * reported before missing settings. Handlers that edit the list normalise the stored one, derive a
 * new list from it and pass that to `store_send_apps`, whose rows become the answer. Toolkit work,
 * such as drawing an icon or showing the picker, goes through `on_main_thread` while the handler's
 * own thread waits.
 */
#include "delivery/send_commands.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/log.h"
#include "config/data_folder.h"
#include "delivery/send_apps.h"
#include "delivery/send_error.h"
#include "delivery/send_icons.h"
#include "delivery/send_list.h"
#include "delivery/send_paste.h"
#include "platform/app_chooser.h"
#include "platform/app_icon_source.h"
#include "platform/app_launcher.h"
#include "platform/installed_apps.h"
#include "shell/args.h"
#include "shell/native_texts.h"

namespace tr::delivery {

namespace {

using settings::Prefs;
using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

constexpr const char* kNotLoaded = "Settings aren't loaded yet.";
constexpr std::string_view kTarget = "tessarune_lib";

// Fails while no settings are registered with the app. The shared pointer keeps the settings alive
// for the whole command, even while `add_send_app` waits for the user to pick a file.
Result<std::shared_ptr<Prefs>> loaded_prefs(App& app) {
  auto prefs = app.state<Prefs>();
  if (!prefs) return fail(kNotLoaded);
  return prefs;
}

Result<Answer> answer_list(Result<SendList> list) {
  if (!list) return fail(std::move(list.error()));
  return Answer::of_text(send_list_json(*list));
}

// Runs `work` on the main thread and waits here for the answer it gives the promise (it may give
// it later, from a callback); nothing when the program is ending.
template <class T, class Work>
std::optional<T> on_main_thread(App& app, Work work) {
  // Shared, because a callback may still hold the promise after this function has returned early;
  // setting it then is harmless, with nobody left to read the value. The wait below blocks the
  // calling thread, so a caller on the main thread would hold up the very thread that is to run
  // `work`.
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  if (!app.post_main([promise, work = std::move(work)]() mutable { work(promise); }))
    return std::nullopt;
  // Look now and then whether the program is ending, so that its exit never waits for us.
  while (answer.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
    // The empty task is a probe: a refused post is how the ending of the program shows here.
    if (!app.post_main([] {})) return std::nullopt;
  }
  return answer.get();
}

// ---- The Send menu -------------------------------------------------------------------------

Result<Answer> send_apps(App& app, Invoke&) {
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  return Answer::of_text(send_apps_json(send_apps_of(stored_send_apps(**prefs))));
}

// An unknown id and an entry without a launch path both fail with `kNoIcon`; a picture that can't
// be drawn fails with the different sentence from `cached_app_icon`.
Result<Answer> app_icon(App& app, Invoke& invoke) {
  auto id = shell::read_text(invoke, "id");
  if (!id) return fail(std::move(id.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  auto data = config::app_data_folder((*prefs)->settings_path());
  if (!data) return fail(std::move(data.error()));
  const auto working = normalise_send_apps(stored_send_apps(**prefs));
  for (const auto& entry : working) {
    if (entry.id != *id) continue;
    const auto resolved = resolve_send_app(entry);
    if (!resolved.launch_path) return fail(kNoIcon);
    // The icon theme belongs to the toolkit: pictures are drawn on the main thread.
    IconDrawer draw = [&app](const std::filesystem::path& path) {
      using Pixels = std::optional<RgbaImage>;
      // `path` is captured by value because the wait can end early while the task is still held
      // elsewhere; a reference could then outlive its target.
      auto drawn =
          on_main_thread<Pixels>(app, [path](const std::shared_ptr<std::promise<Pixels>>& done) {
            done->set_value(platform::draw_app_icon(path));
          });
      // Two layers of optional meet here: the outer one is empty when the program is ending, the
      // inner one when there is no picture. Both become "no picture" for the cache.
      return drawn ? std::move(*drawn) : Pixels();
    };
    auto png = cached_app_icon(*resolved.launch_path, *data / "icons", draw);
    if (!png) return fail(std::move(png.error()));
    return Answer::raw(std::move(*png));
  }
  return fail(kNoIcon);
}

// Launches the entry first and starts the paste watcher only after that succeeded, since the
// watcher needs the launch result.
Result<Answer> send_to_app(App& app, Invoke& invoke) {
  auto id = shell::read_text(invoke, "id");
  if (!id) return fail(std::move(id.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  // Logs the same sentence that the page receives. Failures to read the argument or the settings
  // return earlier and aren't logged here.
  auto failed = [](std::string text) -> Result<Answer> {
    log::error(kTarget, "{}", text);
    return fail(std::move(text));
  };

  const auto working = normalise_send_apps(stored_send_apps(**prefs));
  // Points into `working`, which therefore has to stay unchanged until the entry is resolved.
  const settings::SendEntry* entry = nullptr;
  for (const auto& candidate : working)
    if (candidate.id == *id) {
      entry = &candidate;
      break;
    }
  // Without an entry there is no display name to show, so the sentence carries the id itself.
  if (!entry) return failed(not_installed_text(*id));
  const ResolvedApp resolved = resolve_send_app(*entry);
  if (!resolved.launch_path) return failed(not_installed_text(resolved.name));

  auto launched = platform::launch_app(*resolved.launch_path);
  if (!launched) return failed(open_failed_text(resolved.name, launched.error()));

  // Read at each send, so a changed switch counts from the next one. An empty result starts no
  // watcher, just like a stored false.
  auto paste = (*prefs)->read([](const settings::Settings& s) { return s.send_paste; });
  if (paste && *paste) start_paste_watcher(app, resolved.name, *launched);
  return Answer::null();
}

// ---- The settings page -------------------------------------------------------------------

Result<Answer> set_send_paste(App& app, Invoke& invoke) {
  auto enabled = shell::read_bool(invoke, "enabled");
  // Tests whether reading failed, not the value: a switch turned off passes this line, and
  // `*enabled` is false further down.
  if (!enabled) return fail(std::move(enabled.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  auto stored = store_send_paste(app, **prefs, *enabled);
  if (!stored) return fail(std::move(stored.error()));
  return Answer::of(*stored);
}

Result<Answer> send_list(App& app, Invoke&) {
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  return Answer::of_text(send_list_json(build_send_list(stored_send_apps(**prefs))));
}

Result<Answer> set_send_list(App& app, Invoke& invoke) {
  auto placements = shell::read_argument(invoke, "placements", &placements_from_json);
  if (!placements) return fail(std::move(placements.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  const auto working = normalise_send_apps(stored_send_apps(**prefs));
  // The placements are laid over the normalised list, so ids that match none of its entries add
  // nothing.
  return answer_list(store_send_apps(app, **prefs, placed_send_apps(working, *placements)));
}

Result<Answer> restore_send_apps(App& app, Invoke&) {
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  const auto working = normalise_send_apps(stored_send_apps(**prefs));
  return answer_list(store_send_apps(app, **prefs, restored_send_apps(working)));
}

Result<Answer> add_send_app(App& app, Invoke&) {
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  platform::AppChooserOptions options;
  options.title = shell::translate_native_text(app, "Add an app to Send to");
  options.filter_name = "Apps";
  options.start_folder = platform::shared_application_folder();
  using Choice = Result<std::optional<std::filesystem::path>>;
  // Three outcomes are nested here: an empty optional means the program is ending, a failed
  // `Result` that the picker failed, and an empty path inside it that nothing was chosen.
  auto chosen =
      on_main_thread<Choice>(app, [options](const std::shared_ptr<std::promise<Choice>>& done) {
        // The picker answers later through its callback, whose copy of `done` keeps the promise
        // alive after this task has returned.
        auto shown = platform::choose_app_file(
            options, [done](Choice choice) { done->set_value(std::move(choice)); });
        // When the picker can't be shown, the waiting thread is released from here. This relies on
        // the callback not running as well, because setting a promise twice throws.
        if (!shown) done->set_value(fail(std::move(shown.error())));
      });
  if (!chosen) return Answer::null();  // the program is ending
  return add_chosen_app(app, **prefs, std::move(*chosen));
}

}  // namespace

Result<Answer> add_chosen_app(App& app, Prefs& prefs,
                              Result<std::optional<std::filesystem::path>> chosen) {
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return Answer::null();
  // A reference into the by-value parameter, valid until the function returns.
  const std::filesystem::path& file = **chosen;
  auto name = app_name_to_add(file);
  if (!name) return fail(std::move(name.error()));
  auto working = normalise_send_apps(stored_send_apps(prefs));
  // Storing and announcing happen even when the application was already listed and the list comes
  // back unchanged.
  return answer_list(store_send_apps(app, prefs, with_added_app(std::move(working), file, *name)));
}

void register_send_commands(shell::CommandTable& table) {
  // Resolution walks folders and starting a program may block; list changes save a file.
  table.add("send_apps", Runs::Async, send_apps);
  table.add("app_icon", Runs::Blocking, app_icon);
  table.add("send_to_app", Runs::Async, send_to_app);
  table.add("set_send_paste", Runs::Blocking, set_send_paste);
  table.add("send_list", Runs::Async, send_list);
  table.add("set_send_list", Runs::Blocking, set_send_list);
  table.add("add_send_app", Runs::Async, add_send_app);
  table.add("restore_send_apps", Runs::Blocking, restore_send_apps);
}

}  // namespace tr::delivery
