/*
 * Handlers behind the page's settings commands, each taking the app and the call and giving an
 * Answer or a sentence that says what failed. The four that change settings decode their arguments
 * first, then fetch Prefs from the app's state, then hand the values on, so a malformed argument
 * is reported even while Prefs is missing. Two of them answer with the whole resulting record
 * through answer_record, the other two with null. The readers take no arguments, and some have a
 * fallback for missing Prefs. Registration at the end ties each handler to its command name and to
 * the thread it runs on.
 */
#include "settings/settings_commands.h"

#include <memory>
#include <string>

#include "platform/home_relative_folder.h"
#include "settings/prefs.h"
#include "settings/save_folder.h"
#include "settings/settings_change.h"
#include "settings/settings_json.h"
#include "settings/settings_normalize.h"
#include "settings/settings_reader.h"
#include "settings/settings_state.h"
#include "shell/app.h"
#include "shell/args.h"

namespace tr::settings {

namespace {

using shell::Answer;
using shell::App;
using shell::ArgValue;
using shell::Invoke;
using shell::Json;
using shell::Runs;

constexpr const char* kNotLoaded = "Settings aren't loaded yet.";

// Turns missing managed state into the sentence the page shows. The shared pointer it gives keeps
// Prefs alive while the calling handler uses it.
Result<std::shared_ptr<Prefs>> loaded_prefs(App& app) {
  auto prefs = app.state<Prefs>();
  if (!prefs) return fail(kNotLoaded);
  return prefs;
}

// Takes the Result itself, so callers can pass on the outcome of a change or a read unchecked; an
// error in it becomes the command's error. Writing the text can fail as well, when a path in the
// record is not valid UTF-8.
Result<Answer> answer_record(const Result<Settings>& settings) {
  if (!settings) return fail(settings.error());
  // The page form keeps its key order, so it travels as the text written here.
  auto text = write_settings_json(*settings);
  if (!text) return fail(std::move(text.error()));
  return Answer::of_text(std::move(*text));
}

// ---- Changes -----------------------------------------------------------------------------

Result<Answer> update_settings(App& app, Invoke& invoke) {
  auto patch = shell::argument_value(invoke, "patch", true);
  if (!patch) return fail(std::move(patch.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  // The patch is handed on as raw JSON; unlike set_settings, this handler does not parse it into a
  // Settings first.
  return answer_record(apply_settings_patch(app, **prefs, (*patch)->json()));
}

Result<Answer> set_settings(App& app, Invoke& invoke) {
  auto next = shell::read_argument(invoke, "next",
                                   [](const ArgValue& value) { return parse_settings_arg(value); });
  if (!next) return fail(std::move(next.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  return answer_record(commit_settings_change(app, **prefs, std::move(*next)));
}

// All three arguments must decode before Prefs is touched, so one bad value among them leaves the
// settings as they were.
Result<Answer> set_save_defaults_command(App& app, Invoke& invoke) {
  auto format = shell::read_argument(
      invoke, "format", [](const ArgValue& value) { return save_format_from_value(value.json()); });
  if (!format) return fail(std::move(format.error()));
  auto compression = shell::read_argument(invoke, "compression", [](const ArgValue& value) {
    return compression_from_value(value.json());
  });
  if (!compression) return fail(std::move(compression.error()));
  auto max_size = shell::read_optional_u32(invoke, "maxSize");
  if (!max_size) return fail(std::move(max_size.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  if (auto done = set_save_defaults(app, **prefs, *format, *compression, *max_size); !done)
    return fail(std::move(done.error()));
  return Answer::null();
}

Result<Answer> set_custom_color(App& app, Invoke& invoke) {
  auto color = shell::read_text(invoke, "color");
  if (!color) return fail(std::move(color.error()));
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  // Checked before write_field, so text that is no colour never reaches the record. What is stored
  // is the normalised form: " #FFAA00 " is kept as "#ffaa00".
  auto normalized = normalize_color(*color);
  if (!normalized) return fail("That isn't a colour.");
  auto stored = (*prefs)->write_field(
      [&normalized](Settings& settings) { settings.custom_color = *normalized; });
  if (!stored) return fail(std::move(stored.error()));
  return Answer::null();
}

// ---- Readers -----------------------------------------------------------------------------

Result<Answer> get_settings(App& app, Invoke&) {
  auto prefs = loaded_prefs(app);
  if (!prefs) return fail(std::move(prefs.error()));
  return answer_record((*prefs)->current());
}

// Has an answer even without Prefs or with an unreadable record, because setting then stays empty
// and is resolved below.
Result<Answer> language(App& app, Invoke&) {
  auto prefs = app.state<Prefs>();
  std::string setting;  // unreadable: resolved like "auto"
  if (prefs) {
    if (auto value = prefs->read([](const Settings& s) { return s.language; })) setting = *value;
  }
  if (prefs && prefs->effects().native_ui_language)
    return Answer::of(prefs->effects().native_ui_language(setting));
  // Without the hook, "fr" answers "fr", while "auto" and the empty text are not among the codes
  // and answer "en".
  return Answer::of(is_language_code(setting) ? setting : "en");
}

Result<Answer> toolbar_look(App& app, Invoke&) {
  // This initial value is the answer when Prefs is missing or the read fails, so the command has
  // no error path.
  ToolbarLook look = ToolbarLook::LightFrosted;
  if (auto prefs = app.state<Prefs>()) {
    if (auto value = prefs->read([](const Settings& s) { return s.toolbar_look; })) look = *value;
  }
  return Answer::of(std::string(toolbar_look_name(look)));
}

// Does not look at Prefs, so it also works before the settings are loaded.
Result<Answer> default_shortcuts(App&, Invoke&) {
  return Answer::of(write_shortcuts_json(default_shortcut_keys()));
}

Result<Answer> appearance(App&, Invoke&) {
  // X11 has no backdrop material behind a window: `windowLook` is kept, but no window shows
  // glass and the page offers no choice of it.
  Json out = Json::object();
  out["platform"] = "linux";
  out["glass"] = false;
  out["canChooseGlass"] = false;
  out["desktopShortcuts"] = nullptr;
  return Answer::of(std::move(out));
}

Result<Answer> settings_section(App& app, Invoke&) {
  auto state = settings_state(app);
  if (!state) return Answer::null();
  auto slot = state->settings_section.lock();
  if (!slot) return Answer::null();
  // Takes the section and empties the slot in one step while the slot is still held, so a
  // requested section is delivered once and the next call answers null.
  auto section = std::exchange(**slot, std::nullopt);
  if (!section) return Answer::null();
  return Answer::of(std::move(*section));
}

Result<Answer> close_settings(App& app, Invoke&) {
  // A settings window that is not open is no error; the answer is null either way.
  if (shell::Window* window = app.window("settings")) window->destroy();
  return Answer::null();
}

Result<Answer> get_save_folder(App& app, Invoke&) {
  auto folder = save_folder(app);
  if (!folder) return fail(folder.error());
  return Answer::of(Json(platform::home_relative_folder(*folder)));
}

}  // namespace

void register_settings_commands(shell::CommandTable& table) {
  // Changes wait for the write lock, shortcut registration (on the main thread) and a file
  // flush, so they run on the blocking pool.
  table.add("update_settings", Runs::Blocking, update_settings);
  table.add("set_settings", Runs::Blocking, set_settings);
  table.add("set_save_defaults", Runs::Blocking, set_save_defaults_command);
  table.add("set_custom_color", Runs::Blocking, set_custom_color);
  // The remaining commands run on the main thread, so a handler that starts to wait on disk or on
  // a long lock belongs in the group above.
  table.add("get_settings", Runs::Main, get_settings);
  table.add("language", Runs::Main, language);
  table.add("toolbar_look", Runs::Main, toolbar_look);
  table.add("default_shortcuts", Runs::Main, default_shortcuts);
  table.add("appearance", Runs::Main, appearance);
  table.add("settings_section", Runs::Main, settings_section);
  table.add("close_settings", Runs::Main, close_settings);
  table.add("get_save_folder", Runs::Main, get_save_folder);
}

}  // namespace tr::settings
