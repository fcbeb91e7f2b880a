// What a settings change asks of other subsystems: shortcut registration, the tray, the
// settings window's look, native texts, the agents folder and the settings:changed
// announcement. Each is a hook the program wires when it builds Prefs; a hook left empty does
// nothing (see each). Hooks are called from the thread of the change unless noted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "settings/settings.h"
#include "settings/shortcut_binding.h"
#include "shell/app.h"

namespace tr::settings {

struct SettingsEffects {
  // Registers the three capture shortcuts. With a previous set, a shortcut that cannot be
  // registered fails the call with its sentence; without one, bad shortcuts are skipped.
  // Answers the bindings now registered. Empty: nothing is registered, the list is empty.
  std::function<Result<std::vector<ShortcutBinding>>(shell::App&, const Shortcuts& next,
                                                     const Shortcuts* previous)>
      register_capture_shortcuts;

  // Shows the shortcut texts on the tray's capture items. Empty: nothing.
  std::function<void(shell::App&, const Shortcuts&, const std::vector<ShortcutBinding>&)>
      refresh_tray_accelerators;

  // Gives the settings window the backdrop of a look. Main thread, with the window. Empty:
  // nothing (windows on this platform have no backdrop effects).
  std::function<void(shell::App&, shell::Window&, WindowLook)> set_window_look;

  // Re-texts the tray and window titles after a language change. Empty: nothing.
  std::function<void(shell::App&)> retranslate_native_ui;

  // Brings the agents folder in line with the new agents settings. Empty: nothing.
  std::function<void(shell::App&, bool was_enabled, const AgentsConfig&)> apply_agents_settings;

  // Sends settings:changed to every window with the record in the page form (the text).
  // Empty: the shell's broadcast emit with that record as a JSON value.
  std::function<void(shell::App&, const std::string& page_json)> emit_settings_changed;

  // The UI language code for a `language` setting ("auto" or a code; "" for an unreadable
  // one). Empty: the setting when it is one of the 16 codes, else "en".
  std::function<std::string(const std::string& setting)> native_ui_language;
};

}  // namespace tr::settings
