/*
 * Opens the one settings window, or brings it forward, and restores the capture shortcuts when it
 * is destroyed. A request from any thread is moved to the main thread, which notes the section in
 * the shared state and then looks the window up by its label. An open window learns the section
 * from an event, a new one from the fragment of its address.
 */
#include "settings/settings_window.h"

#include "base/log.h"
#include "settings/prefs.h"
#include "settings/settings_state.h"
#include "settings/shortcuts.h"
#include "shell/args.h"
#include "shell/native_texts.h"

namespace tr::settings {

namespace {

// The window's fixed theme from the setting; none follows the desktop.
std::optional<shell::Theme> window_theme(shell::App& app) {
  auto prefs = app.state<Prefs>();
  // Missing prefs, a failed read and the System theme all end the same way, with no fixed theme.
  if (!prefs) return std::nullopt;
  auto theme = prefs->read([](const Settings& s) { return s.theme; });
  if (!theme || *theme == Theme::System) return std::nullopt;
  return *theme == Theme::Dark ? shell::Theme::Dark : shell::Theme::Light;
}

void note_section(shell::App& app, const std::optional<std::string>& section) {
  auto state = settings_state(app);
  if (!state) return;
  auto slot = state->settings_section.lock();
  if (slot) **slot = section;  // a broken slot stays as it is
}

void open_on_main(shell::App& app, const std::optional<std::string>& section) {
  // The slot is written before any window work, so it already holds the new section when the page
  // starts or gets the event.
  note_section(app, section);
  if (shell::Window* open = app.window(kSettingsLabel)) {
    if (section) app.emit(std::string("settings:section"), shell::Json(*section));
    open->show();
    open->focus();
    return;
  }
  shell::WindowSettings s;
  s.label = kSettingsLabel;
  s.url = settings_page_address(section);
  s.title = shell::translate_native_text(app, "Tessarune Settings");
  s.width = 820;
  s.height = 620;
  s.center = true;
  s.resizable = false;
  s.minimizable = false;
  s.maximizable = false;
  s.focus = true;
  // X11 has no backdrop material to show through the window, so it stays opaque and the page
  // draws its own solid surface.
  s.transparent = false;
  s.theme = window_theme(app);
  auto made = app.create_window(s);
  if (!made) {
    log::error("tessarune_lib", "could not open settings: {}", made.error());
    return;
  }
  (*made)->on_destroyed([&app] { on_settings_window_destroyed(app); });
  (*made)->focus();
}

Result<shell::Answer> open_settings_at(shell::App& app, shell::Invoke& invoke) {
  auto section = shell::read_text(invoke, "section");
  if (!section) return fail(std::move(section.error()));
  open_settings_window(app, std::move(*section));
  return shell::Answer::null();
}

}  // namespace

std::string settings_page_address(const std::optional<std::string>& section) {
  return section ? "settings.html#" + *section : std::string("settings.html");
}

void open_settings_window(shell::App& app, std::optional<std::string> section) {
  // Looking up and creating the window on one thread keeps two requests from both finding none and
  // creating two. The posted task owns its section, since the caller's may be gone by the time it
  // runs.
  if (app.is_main_thread()) return open_on_main(app, section);
  app.post_main([&app, section = std::move(section)] { open_on_main(app, section); });
}

void on_settings_window_destroyed(shell::App& app) { settings::restore_shortcuts_in_background(app); }

void register_settings_window_commands(shell::CommandTable& table) {
  table.add("open_settings_at", shell::Runs::Main, open_settings_at);
}

}  // namespace tr::settings
