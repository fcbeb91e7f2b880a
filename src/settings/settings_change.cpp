#include "settings/settings_change.h"

#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "settings/settings_normalize.h"
#include "settings/settings_reader.h"

namespace tr::settings {

namespace {

Status emit_with(shell::App& app, const SettingsEffects& effects, const Settings& settings) {
  auto text = write_settings_json(settings);
  if (!text) return fail(std::move(text.error()));
  if (effects.emit_settings_changed)
    effects.emit_settings_changed(app, *text);
  else
    app.emit_text("settings:changed", *text);
  return {};
}

Result<std::vector<ShortcutBinding>> register_shortcuts(shell::App& app,
                                                        const SettingsEffects& effects,
                                                        const Shortcuts& next,
                                                        const Shortcuts* previous) {
  if (!effects.register_capture_shortcuts) return std::vector<ShortcutBinding>{};
  return effects.register_capture_shortcuts(app, next, previous);
}

// Registers the candidate's shortcuts in place of before's. On failure the old ones are
// registered again (or none, when that fails too) and the registration's sentence is given.
// Either way the tray and the stored bindings follow what is registered.
Status change_shortcuts(shell::App& app, Prefs& prefs, const Shortcuts& before,
                        const Shortcuts& next) {
  const SettingsEffects& effects = prefs.effects();
  auto bindings = register_shortcuts(app, effects, next, &before);
  const Shortcuts& registered = bindings ? next : before;
  std::vector<ShortcutBinding> list;
  if (bindings) {
    list = std::move(*bindings);
  } else if (auto restored = register_shortcuts(app, effects, before, nullptr)) {
    list = std::move(*restored);
  }
  if (effects.refresh_tray_accelerators) effects.refresh_tray_accelerators(app, registered, list);
  if (auto stored = prefs.replace_bindings(std::move(list)); !stored)
    return fail(std::move(stored.error()));
  if (!bindings) return fail(std::move(bindings.error()));
  return {};
}

// The settings window's look and theme, on the main thread, when it is open.
void restyle_settings_window(shell::App& app, const SettingsEffects& effects,
                             const Settings& before, const Settings& after) {
  const bool look_changed = after.window_look != before.window_look;
  const bool theme_changed = after.theme != before.theme;
  if (!look_changed && !theme_changed) return;
  app.post_main([&app, set_look = effects.set_window_look, look_changed, theme_changed,
                 look = after.window_look, theme = after.theme] {
    shell::Window* window = app.window("settings");
    if (!window) return;
    if (look_changed && set_look) set_look(app, *window, look);
    if (theme_changed) {
      std::optional<shell::Theme> fixed;
      if (theme == Theme::Light) fixed = shell::Theme::Light;
      if (theme == Theme::Dark) fixed = shell::Theme::Dark;
      window->set_theme(fixed);
    }
  });
}

}  // namespace

Result<Settings> commit_held_change(shell::App& app, Prefs& prefs, const Settings& before,
                                    Settings incoming) {
  Settings candidate = normalize_settings(merge_incoming_settings(before, std::move(incoming)));
  const bool shortcuts_changed = candidate.shortcuts != before.shortcuts;
  if (shortcuts_changed) {
    if (auto changed = change_shortcuts(app, prefs, before.shortcuts, candidate.shortcuts);
        !changed)
      return fail(std::move(changed.error()));
  }
  const Shortcuts wanted = candidate.shortcuts;
  auto stored = prefs.store(std::move(candidate), true);
  if (!stored) {
    // The file still holds the old shortcuts: put their registration back, so that the
    // shortcuts in force always match the stored settings. Best effort: the caller hears of the
    // failed store, which is what matters.
    if (shortcuts_changed) (void)change_shortcuts(app, prefs, wanted, before.shortcuts);
    return fail(std::move(stored.error()));
  }
  const Settings& after = *stored;

  const SettingsEffects& effects = prefs.effects();
  restyle_settings_window(app, effects, before, after);
  if (after.language != before.language && effects.retranslate_native_ui)
    effects.retranslate_native_ui(app);
  if (after.agents != before.agents && effects.apply_agents_settings)
    effects.apply_agents_settings(app, before.agents.enabled, after.agents);
  // the record is stored; one whose path is not UTF-8 only goes unannounced
  (void)emit_with(app, effects, after);
  return stored;
}

Result<Settings> commit_settings_change(shell::App& app, Prefs& prefs, Settings incoming) {
  auto write = prefs.lock_writes();
  if (!write) return fail(std::move(write.error()));
  auto before = prefs.current();
  if (!before) return fail(std::move(before.error()));
  return commit_held_change(app, prefs, *before, std::move(incoming));
}

Result<Settings> apply_settings_patch(shell::App& app, Prefs& prefs, const nlohmann::json& patch) {
  auto write = prefs.lock_writes();
  if (!write) return fail(std::move(write.error()));
  auto before = prefs.current();
  if (!before) return fail(std::move(before.error()));
  if (!patch.is_object()) return fail(change_error_message("expected an object"));

  nlohmann::json value = settings_to_value(*before);
  for (const auto& member : patch.items()) {  // ascending byte order of the keys
    auto slot = value.find(member.key());
    if (slot == value.end()) return fail(change_error_message("no setting called " + member.key()));
    *slot = member.value();
  }
  auto incoming = settings_from_value(value);
  if (!incoming) return fail(change_error_message(incoming.error()));
  return commit_held_change(app, prefs, *before, std::move(*incoming));
}

Status set_save_defaults(shell::App& app, Prefs& prefs, SaveFormat format,
                         Compression compression, std::optional<std::uint32_t> max_size) {
  auto write = prefs.lock_writes();
  if (!write) return fail(std::move(write.error()));
  auto stored = prefs.write_field([&](Settings& settings) {
    settings.save_format = format;
    settings.compression = compression;
    if (max_size) settings.max_file_size = clamp_max_file_size(*max_size);
  });
  if (!stored) return fail(std::move(stored.error()));
  // the record is stored; one whose path is not UTF-8 only goes unannounced
  (void)emit_with(app, prefs.effects(), *stored);
  return {};
}

Status emit_settings_changed(shell::App& app, const Settings& settings) {
  auto prefs = app.state<Prefs>();
  return emit_with(app, prefs ? prefs->effects() : SettingsEffects{}, settings);
}

}  // namespace tr::settings
