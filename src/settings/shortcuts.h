// The global capture shortcuts: the three texts of the settings bound to capture modes,
// registered with the platform's facility, shown on the tray, paused while the settings page
// records a shortcut, and turned into captures when pressed.
// Any thread unless marked: every registration runs on the main thread, and a caller on
// another thread waits for it there. Failures are the sentences the user reads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/global_shortcuts.h"
#include "settings/capture_mode.h"
#include "settings/settings.h"
#include "settings/settings_state.h"
#include "settings/shortcut_binding.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::settings {
class Prefs;
}

namespace tr::settings {

// One registered capture shortcut (the facility's accelerator) and the capture it starts.
using ShortcutBinding = settings::ShortcutBinding;
using ShortcutBindings = std::vector<ShortcutBinding>;

// Whether the binding holds the accelerator: modifiers, key and id all equal.
bool binding_holds(const ShortcutBinding& binding, const platform::Accelerator& accelerator);

inline constexpr std::string_view kDuplicateShortcutText = "Each capture needs its own shortcut.";
inline constexpr std::string_view kHeldShortcutText =
    "Another app is using that shortcut. Try a different one.";
inline constexpr std::string_view kSettingsNotLoadedText = "Settings aren't loaded yet.";
// "{text} can't be used as a shortcut. Try another."
std::string unusable_shortcut_text(std::string_view text);

// The text the tray shows beside a capture item: "Control" becomes "Ctrl" and a leading
// "Key" or "Digit" is dropped from each part ("Control+Shift+KeyS" -> "Ctrl+Shift+S").
std::string tray_accelerator_text(std::string_view shortcut);

// Keeps the facility for the life of the program and makes on_global_shortcut its handler,
// which calls `trigger` (else the installed capture trigger, settings_state.h) with the mode of
// a pressed shortcut. Main thread, once, before the
// setup step.
void install_global_shortcuts(shell::App& app, std::unique_ptr<platform::GlobalShortcuts> facility,
                              CaptureTrigger trigger = {});

// The registration pass over a facility (main thread): clears every shortcut the facility
// holds, then registers region, window and full in turn. Without a previous set it never
// fails and skips each bad shortcut with a warning; with one, a duplicate fails at once and a
// bad shortcut fails unless its text is one of the previous set's.
Result<ShortcutBindings> register_bindings(platform::GlobalShortcuts& facility,
                                           const settings::Shortcuts& next,
                                           const settings::Shortcuts* previous);

// register_bindings with the installed facility, on the main thread. With no facility
// installed every shortcut is refused.
Result<ShortcutBindings> register_capture_shortcuts(shell::App& app,
                                                    const settings::Shortcuts& next,
                                                    const settings::Shortcuts* previous);

// How the tray shows an accelerator: sets the text of the item "region", "window" or "full"
// (none: no accelerator) and fails when the menu refuses the text. The tray installs it once
// its menu exists; it is called on the main thread.
using TrayAcceleratorSetter =
    std::function<Status(std::string_view item_id, const std::optional<std::string>& text)>;
void set_tray_accelerator_setter(shell::App& app, TrayAcceleratorSetter setter);

// Shows each mode's text beside its tray item when the bindings hold that mode; nothing when
// the tray has not installed its setter yet. Carried out on the main thread, not waited for.
void refresh_tray_accelerators(shell::App& app, const settings::Shortcuts& shortcuts,
                               const ShortcutBindings& bindings);

// Registers the stored shortcuts again (no previous set), shows them on the tray and stores
// their bindings, under the write lock. Body of resume_shortcuts and of the restore after the
// settings window closes.
Status register_shortcuts_from_settings(shell::App& app);

// Registers the stored shortcuts with no previous set, shows them on the tray and stores
// their bindings (an empty list when even that registration fails), so that the shortcuts in
// force match the stored settings. A settings change calls it, holding the write lock and not
// the settings lock, when its new shortcuts were refused, and also when the settings file
// could not be saved after they were registered. Fails only on a broken bindings lock.
Status restore_capture_shortcuts(shell::App& app, settings::Prefs& prefs,
                                 const settings::Shortcuts& stored);

// Starts a thread that runs register_shortcuts_from_settings, logging its failure: the
// settings window calls it when it is destroyed, so that a recording left unfinished never
// leaves the shortcuts paused.
void restore_shortcuts_in_background(shell::App& app);

// The handler of every global shortcut (main thread): a press of a bound shortcut starts the
// capture of its mode through the installed trigger; releases and unbound presses do nothing.
void on_global_shortcut(shell::App& app, const platform::Accelerator& pressed,
                        platform::KeyState state);

// pause_shortcuts and resume_shortcuts.
void register_shortcut_commands(shell::CommandTable& table);

}  // namespace tr::settings
